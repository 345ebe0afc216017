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
