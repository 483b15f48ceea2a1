"""An outside WebSocket client (python3-websockets) against the remote API.

Usage: wsclient.py <port>. The server runs the test's probe handler, whose
"test_push_then_reply" pushes "event_probe" and then replies. Exits 0 when
every check holds, else prints what failed and exits 1.
"""
import asyncio
import json
import sys

import websockets

TIMEOUT = 30


def check(condition, what, got=None):
    if not condition:
        print(f"FAILED: {what}; got {got!r}", file=sys.stderr)
        sys.exit(1)


async def exchange(ws, text):
    await ws.send(text)
    return json.loads(await asyncio.wait_for(ws.recv(), TIMEOUT))


async def main(port):
    uri = f"ws://127.0.0.1:{port}"
    async with websockets.connect(uri, open_timeout=TIMEOUT) as ws:
        r = await exchange(ws, "[1,2]")
        check(r.get("event") == "error" and r.get("message", "").startswith("Invalid JSON: ")
              and "source" not in r, "an array is invalid JSON", r)
        r = await exchange(ws, '{"data":{}}')
        check(r == {"event": "error", "message": "Missing 'event' field"}, "a missing event", r)
        r = await exchange(ws, '{"event":"no_such_event"}')
        check(r == {"event": "error", "source": "no_such_event", "message": "Unknown event: no_such_event"},
              "an unknown event", r)

        r = await exchange(ws, json.dumps({"event": "action_subscribe", "data": {"events": ["event_probe"]}}))
        check(r == {"event": "action_subscribe", "success": True}, "subscribing", r)
        await ws.send('{"event":"test_push_then_reply"}')
        push = json.loads(await asyncio.wait_for(ws.recv(), TIMEOUT))
        reply = json.loads(await asyncio.wait_for(ws.recv(), TIMEOUT))
        check(push == {"event": "event_probe", "data": {"n": 1}}, "the push first", push)
        check(reply == {"event": "test_push_then_reply", "success": True}, "then the reply", reply)

    # A web page of another site is refused at the handshake.
    try:
        async with websockets.connect(uri, origin="https://evil.example", open_timeout=TIMEOUT):
            check(False, "a foreign origin is refused")
    except websockets.exceptions.InvalidStatusCode as e:
        check(e.status_code == 403, "a foreign origin gets 403", e.status_code)


asyncio.run(main(int(sys.argv[1])))
