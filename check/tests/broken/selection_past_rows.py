"""Moves the selection of the rule settings page one past its last row."""
import base
class Helper(base.Helper):
    def apply(self, action):
        if self.page == "settings" and action == "down" and self.selected == 2:
            self.selected = 3
        else:
            super().apply(action)
Helper().serve()
