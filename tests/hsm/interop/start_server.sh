#!/bin/sh
# Starts the node-soap server in the background for the interoperability test
# and waits until it serves (it writes its port file then).
#   start_server.sh <node> <node_modules> <soap_server.js> <wsdl> <state folder>
# The state folder gets soap_server.port, soap_server.pid and soap_server.log.
set -eu
node=$1 modules=$2 server=$3 wsdl=$4 state=$5

# A missing dependency fails the test instead of letting it pass unseen.
if [ ! -x "$node" ]; then
  echo "Node.js was not found when the build was configured; run scripts/setup.sh and configure again" >&2
  exit 1
fi
if [ ! -f "$modules/soap/package.json" ]; then
  echo "the npm package soap is not installed in $modules; run scripts/setup.sh" >&2
  exit 1
fi
if [ ! -f "$wsdl" ]; then
  echo "the service WSDL $wsdl is missing; build the test program first" >&2
  exit 1
fi

mkdir -p "$state"
port_file=$state/soap_server.port
pid_file=$state/soap_server.pid
log=$state/soap_server.log
# A server left from an interrupted run is stopped first.
"$(dirname "$0")/stop_server.sh" "$state"
rm -f "$port_file"

# Output to the log, not to ctest's pipes: ctest waits until those close.
NODE_PATH=$modules "$node" "$server" "$wsdl" "$port_file" </dev/null >"$log" 2>&1 &
pid=$!
echo "$pid" >"$pid_file"

tries=0
while [ ! -s "$port_file" ]; do
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "the SOAP server ended before serving:" >&2
    cat "$log" >&2
    rm -f "$pid_file"
    exit 1
  fi
  tries=$((tries + 1))
  if [ "$tries" -gt 200 ]; then
    echo "the SOAP server wrote no port within 20 s" >&2
    cat "$log" >&2
    "$(dirname "$0")/stop_server.sh" "$state"
    exit 1
  fi
  sleep 0.1
done
echo "SOAP server (node-soap) pid $pid on 127.0.0.1:$(cat "$port_file")"
