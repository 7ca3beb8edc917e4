"""Starts s3rver_peer.js with node, in place of this process (the test
fixtures start every peer through python3)."""
import os
import shutil
import sys

here = os.path.dirname(os.path.abspath(__file__))
node = shutil.which("node") or shutil.which("nodejs")
if node is None or not os.path.isdir(os.path.join(here, "s3rver", "node_modules", "s3rver")):
    sys.stderr.write("s3rver peer: node or s3rver missing; run scripts/install-deps.sh --test\n")
    sys.exit(1)
os.execv(node, [node, os.path.join(here, "s3rver_peer.js")] + sys.argv[1:])
