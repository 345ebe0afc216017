"""Reads link captures (pcap of Ethernet frames) and checks that every TCP stream to or from the
given ports is TLS from its first byte: a sequence of whole TLS records, the last one possibly
cut by the end of the capture. Prints the application data bytes per port; exits 1 naming the
first stream that is not TLS.
    tls-streams.py PORT[,PORT...] CAPTURE...
"""
import struct
import sys


def frames(name):
    with open(name, "rb") as capture:
        data = capture.read()
    at = 24
    while at + 16 <= len(data):
        _, _, kept, _ = struct.unpack_from("<IIII", data, at)
        at += 16
        yield data[at:at + kept]
        at += kept


def segments(frame):
    if len(frame) < 14 + 20 or frame[12:14] != b"\x08\x00":
        return None
    ip = frame[14:]
    header = (ip[0] & 0x0F) * 4
    total = struct.unpack_from(">H", ip, 2)[0]
    if ip[9] != 6:
        return None
    tcp = ip[header:total]
    source, target, sequence = struct.unpack_from(">HHI", tcp, 0)
    offset = (tcp[12] >> 4) * 4
    flags = tcp[13]
    key = (bytes(ip[12:16]), source, bytes(ip[16:20]), target)
    return key, sequence, flags, tcp[offset:]


def streams(names):
    found = {}
    for name in names:
        for frame in frames(name):
            segment = segments(frame)
            if segment is None:
                continue
            key, sequence, flags, payload = segment
            stream = found.setdefault(key, {"start": None, "pieces": {}})
            if flags & 0x02:  # SYN: the data starts one further
                stream["start"] = (sequence + 1) & 0xFFFFFFFF
            elif payload:
                stream["pieces"][sequence] = payload
    for key, stream in found.items():
        if stream["start"] is None or not stream["pieces"]:
            continue
        data = bytearray()
        for sequence in sorted(stream["pieces"], key=lambda s: (s - stream["start"]) & 0xFFFFFFFF):
            at = (sequence - stream["start"]) & 0xFFFFFFFF
            piece = stream["pieces"][sequence]
            if at > len(data):
                break  # a frame the capture missed: what follows cannot be placed
            data[at:at + len(piece)] = piece
        yield key, bytes(data)


def application_bytes(data):
    """The application data the records carry, or None when the bytes are no TLS records."""
    at = 0
    carried = 0
    while at + 5 <= len(data):
        kind, major, minor, length = struct.unpack_from(">BBBH", data, at)
        if kind not in (20, 21, 22, 23) or major != 3 or minor > 4 or length > 16384 + 2048:
            return None
        if kind == 23:
            carried += length
        at += 5 + length
    return carried


def main():
    ports = {int(port) for port in sys.argv[1].split(",")}
    carried = dict.fromkeys(ports, 0)
    for (source, source_port, target, target_port), data in streams(sys.argv[2:]):
        port = target_port if target_port in ports else source_port
        if port not in ports:
            continue
        count = application_bytes(data)
        if count is None or data[:1] != b"\x16":
            where = ".".join(map(str, source)) + f":{source_port}"
            where += " -> " + ".".join(map(str, target)) + f":{target_port}"
            print(f"not TLS: {where}, starting {data[:16]!r}")
            return 1
        carried[port] += count
    for port in sorted(ports):
        print(f"port {port}: {carried[port]} bytes of application data inside TLS")
    return 0


sys.exit(main())
