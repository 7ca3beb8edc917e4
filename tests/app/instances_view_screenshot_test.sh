#!/bin/sh
# Runs the screenshot suite of the instances page on a virtual X display of
# its own.
QT_QPA_PLATFORM=xcb exec xvfb-run -a -s "-screen 0 1024x600x24" "$@"
