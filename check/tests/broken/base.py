"""The minimal helper from helper/examples, for the broken helpers to change."""
import os
import sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "helper", "examples"))
from minimal_helper import Helper  # noqa: E402,F401
