#!/bin/sh
# Runs the screenshot suite on a virtual X display of its own, large enough
# for the main window and the activity window side by side.
QT_QPA_PLATFORM=xcb exec xvfb-run -a -s "-screen 0 1400x720x24" "$@"
