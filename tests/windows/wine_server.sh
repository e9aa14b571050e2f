#!/bin/sh
# Before the tests under wine, and after them (ctest's CTEST_CUSTOM_PRE_TEST and POST_TEST, from
# tests/windows/windows_tests.cmake; the build starts it too, before it lists the test programs'
# cases under wine):
#
#   wine_server.sh start|stop PREFIX WINE WINESERVER
#
# start: the wine server of the wine prefix PREFIX, kept running between the tests (Debian's
# wineserver ends as soon as no program runs, and each program after that starts it again with
# wine's own services), and those services, with no stream of ctest's: a service that a test
# started would hold that test's output open, and ctest would wait for it. The server ends 60 s
# after the last program if stop never comes (a build without the tests, a run cut short).
# stop: ends the server and the services.
set -eu
action=$1 WINEPREFIX=$2 wine=$3 wineserver=$4
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
case $action in
  start)
    # The server needs the prefix's folder; wineboot fills it the first time. A server already
    # running (status 2) is as good, and one that cannot be started leaves wine to start its
    # own, as without this.
    mkdir -p "$WINEPREFIX"
    "$wineserver" -p60 </dev/null >/dev/null 2>&1 || true
    "$wine" wineboot </dev/null >/dev/null 2>&1 || true ;;
  stop)
    "$wineserver" -k </dev/null >/dev/null 2>&1 || true ;;
  *)
    echo "usage: wine_server.sh start|stop PREFIX WINE WINESERVER" >&2
    exit 2 ;;
esac
