"""Offers a UI bundle whose index.html does not match its digest."""
import base64
import hashlib
import base
FILES = {"index.html": b"<!doctype html><title>Tessarin</title>"}
def bundle():
    digests = {path: hashlib.sha256(data).hexdigest() for path, data in FILES.items()}
    digests["index.html"] = hashlib.sha256(b"other bytes").hexdigest()
    manifest = b"".join(path.encode() + b"\0" + digests[path].encode() + b"\n"
                        for path in sorted(FILES))
    return {"protocol": 1, "version": hashlib.sha256(manifest).hexdigest(),
            "files": {path: {"data": base64.b64encode(data).decode(), "sha256": digests[path]}
                      for path, data in FILES.items()}}
class Helper(base.Helper):
    def ui(self, known_version):
        offered = bundle()
        return None if known_version == offered["version"] else offered
Helper().serve()
