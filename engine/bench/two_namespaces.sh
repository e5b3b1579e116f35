# Sourced by the forwarder benchmarks: two network namespaces joined by a veth pair, "$client"
# (10.77.0.1, where the forwarder runs; traffic marked 0x77 leaves by the veth) and "$net"
# (10.77.0.2, with the destination address 192.0.2.80 on its loopback), a work directory, and a
# clean-up on exit that ends the processes listed in "pids" and removes both namespaces.
# Usage: bench_namespaces NAME-PREFIX
bench_namespaces() {
  local suffix="$$-$RANDOM"
  client="$1-$suffix-c"
  net="$1-$suffix-n"
  work=$(mktemp -d)
  pids=()
  trap bench_cleanup EXIT

  ip netns add "$client"
  ip netns add "$net"
  local ns
  for ns in "$client" "$net"; do
    ip -n "$ns" link set lo up
    ip netns exec "$ns" sysctl -q -w net.ipv4.conf.all.rp_filter=0 \
      net.ipv4.conf.default.rp_filter=0
  done
  ip -n "$client" link add vc type veth peer name vn netns "$net"
  ip -n "$client" addr add 10.77.0.1/24 dev vc
  ip -n "$client" link set vc up
  ip -n "$net" addr add 10.77.0.2/24 dev vn
  ip -n "$net" link set vn up
  ip -n "$net" addr add 192.0.2.80/32 dev lo
  ip -n "$client" rule add fwmark 0x77 lookup 100
  ip -n "$client" route add default via 10.77.0.2 table 100
}

bench_cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  ip netns del "$client" 2>/dev/null || true
  ip netns del "$net" 2>/dev/null || true
  rm -rf "$work"
}
