# Sourced by the scripts that put programs in network namespaces of their own: the two-users
# script and the desktop end-to-end tests. Run as root of the namespace the others join.

# Joins the network namespace of process $2 to this one as subnet 10.0.$1.0/24 by a veth pair:
# this end s$1 at 10.0.$1.1, the other end p$1 at 10.0.$1.2, routing everything through this
# one (which forwards, so the joined namespaces reach each other too).
join_namespace() {
    local n=$1 holder=$2
    echo 1 >/proc/sys/net/ipv4/ip_forward
    ip link add "s$n" type veth peer name "p$n" netns "$holder"
    ip addr add "10.0.$n.1/24" dev "s$n"
    ip link set "s$n" up
    nsenter -t "$holder" -n sh -c "ip link set lo up && ip addr add 10.0.$n.2/24 dev p$n &&
        ip link set p$n up && ip route add default via 10.0.$n.1"
}

# Slows the link of namespace $1 (held by process $2) to $3 (a tc rate: 1mbit) both ways, by a
# token bucket on each end of its veth pair: long messages then cross it in many segments,
# as on an office's Wi-Fi.
shape_link() {
    local n=$1 holder=$2 rate=$3
    tc qdisc add dev "s$n" root tbf rate "$rate" burst 1540 latency 2s
    nsenter -t "$holder" -n tc qdisc add dev "p$n" root tbf rate "$rate" burst 1540 latency 2s
}
