"""Asks the mDNS responder for a name the way a real resolver does.

Usage: mdnsquery.py <port> <name> [types]. Builds the query with
python3-zeroconf's DNS codec, one question per record type in the
comma-separated list (default "A"; a name asked for again is written as a
pointer to its first occurrence), sends it to the mDNS group on the loopback
interface at the test's port, and parses the first answer with the same
codec. Prints "<id> <name> <address> <ttl>" and exits 0; exits 1 when nothing
answers.
"""
import socket
import sys

from zeroconf import DNSIncoming, DNSOutgoing, DNSQuestion, const

GROUP = "224.0.0.251"
port = int(sys.argv[1])
name = sys.argv[2]
types = sys.argv[3].split(",") if len(sys.argv) > 3 else ["A"]

listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("", port))
listener.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                    socket.inet_aton(GROUP) + socket.inet_aton("127.0.0.1"))
listener.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
listener.settimeout(20)

# A query id of its own (zeroconf writes 0 into multicast queries), which
# the answer must not echo.
query = DNSOutgoing(const._FLAGS_QR_QUERY, multicast=False, id_=0x4242)
for record_type in types:
    query.add_question(DNSQuestion(name, getattr(const, "_TYPE_" + record_type),
                                   const._CLASS_IN | const._CLASS_UNIQUE))
for packet in query.packets():
    listener.sendto(packet, (GROUP, port))

try:
    while True:
        data, _ = listener.recvfrom(9000)
        message = DNSIncoming(data)
        if not message.is_response():
            continue  # our own query, looped back
        for answer in message.answers:
            if answer.type == const._TYPE_A:
                print(message.id, answer.name, socket.inet_ntoa(answer.address), answer.ttl)
                sys.exit(0)
except socket.timeout:
    print("no answer", file=sys.stderr)
    sys.exit(1)
