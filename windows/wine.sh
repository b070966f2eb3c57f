#!/usr/bin/env bash
# Runs a Windows program under Wine for the build and the tests, without Wine's debug output,
# with a Wine server kept running between the many short runs of a test suite.
export WINEDEBUG=-all
wineserver -p30 >/dev/null 2>&1 || true
exec wine "$@"
