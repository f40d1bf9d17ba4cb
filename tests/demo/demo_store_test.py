"""The demo's helper keeps its settings in a store of the demo's own, which
each run starts afresh: what one run (or any other helper run by the same
account) changed never shows up in the next.

  demo_store_test.py GUI_SESSION
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HELPER = sys.argv.pop(1) if len(sys.argv) > 1 else "gui-session"
TARGET = "brask@games.example.org"
REMOTE = "sudo -n -H -u valdrin -- /home/valdrin/Tessarin/tools/gui-session"
with open(os.path.join(ROOT, "link", "ssh_client_options.txt"), encoding="utf-8") as options:
    SSH_OPTIONS = [line.strip() for line in options if line.strip() and not line.startswith("#")]
SSH_ARGUMENTS = SSH_OPTIONS + [TARGET, REMOTE]


class DemoStore(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="demo-store-")
        self.folder = self.scratch.name
        self.home = os.path.join(self.folder, "home")
        os.makedirs(self.home)
        # The account's own state folder, and a settings file a developer may
        # have set for other runs: the demo's helper must use neither.
        self.env = dict(os.environ, HOME=self.home,
                        XDG_STATE_HOME=os.path.join(self.home, ".local", "state"),
                        GUI_SESSION_SETTINGS=os.path.join(self.folder, "elsewhere.json"))
        self.env.pop("GUI_SESSION_CONFIG", None)
        self.demo = os.path.join(self.folder, "build", "demo")

    def tearDown(self):
        self.scratch.cleanup()

    def prepare(self):
        subprocess.run([os.path.join(ROOT, "scripts", "demo-stand-in"), self.demo, HELPER, TARGET,
                        REMOTE], check=True, env=self.env)

    def session(self, actions):
        """Runs the helper through the stand-in as the program would; the last state."""
        helper = subprocess.Popen([os.path.join(self.demo, "bin", "ssh")] + SSH_ARGUMENTS,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=self.env)
        try:
            def ask(request):
                helper.stdin.write((json.dumps(request) + "\n").encode())
                helper.stdin.flush()
                reply = json.loads(helper.stdout.readline())
                self.assertTrue(reply["ok"], reply)
                return reply["value"]
            state = ask({"op": "session"})
            for sequence, action in enumerate(actions, 1):
                state = ask({"op": "session", "event": {
                    "action": action, "repeat": False, "sequence": sequence,
                    "instance": "6c1f0a52-3d7e-4b8a-9f10-2a6b7c8d9e0f",
                    "context": state["menu"]["context"]}})
            return state
        finally:
            helper.stdin.close()
            helper.wait(timeout=30)

    def test_a_run_starts_on_its_own_fresh_store(self):
        self.prepare()
        # The stance row, one step on: an unapplied change the store keeps.
        changed = self.session(["down", "down", "right"])
        self.assertEqual(changed["menu"]["draft"]["condition"], 1)
        self.assertTrue(os.listdir(os.path.join(self.demo, "store")))
        self.assertFalse(os.path.exists(os.path.join(self.home, ".local")),
                         "the demo's helper wrote to the account's own state folder")
        self.assertFalse(os.path.exists(os.path.join(self.folder, "elsewhere.json")))

        self.prepare()  # the next demo run
        fresh = self.session([])
        self.assertEqual(fresh["menu"]["draft"]["condition"], 0)
        self.assertNotIn("restored", fresh["menu"].get("notice", ""))


if __name__ == "__main__":
    unittest.main()
