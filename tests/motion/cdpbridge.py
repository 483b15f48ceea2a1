"""Headless Chromium, driven over its DevTools protocol for a test program.

Usage: cdpbridge.py <chromium> <empty profile folder>. Starts the browser once,
prints {"ready": true} and then answers one JSON command per line of stdin
with one JSON line on stdout:

  {"cmd": "open", "url": U, "width": W, "height": H}  a fresh tab with a phone's
      viewport of W x H CSS pixels, loaded with U
  {"cmd": "blank"}                the open tab shows an empty page instead
  {"cmd": "resize", "width": W, "height": H}  the open tab's viewport becomes
      W x H CSS pixels, the page kept as it is
  {"cmd": "shot", "path": P}      a PNG of the viewport saved to P
  {"cmd": "eval", "expr": E}      E's value (promises awaited), as {"value": ...}
  {"cmd": "tap", "selector": S, "block": B, "taps": N, "gapMs": G}  scrolls S
      into view ("center" unless B says "start", "end" or "nearest") and taps
      its middle N times (1 unless given), G ms apart (120 unless given);
      {"value": true} when S was the element under the finger
  {"cmd": "slide", "selector": S, "from": F, "to": T}  a finger down on the
      range S at fraction F of its width, moved in steps to T, then lifted
  {"cmd": "problems"}             script errors, console errors and failed
      loads since the last call, as {"value": [{"source", "text"}, ...]}
  {"cmd": "hold", "patterns": [P, ...]}  GET requests whose address matches a
      pattern ("*" any text) wait, unanswered, until "resume"
  {"cmd": "held"}                 how many requests wait
  {"cmd": "resume"}               lets the waiting requests go on
  {"cmd": "quit"}

Failures come back as {"error": text}.
"""
import asyncio
import base64
import itertools
import json
import os
import subprocess
import sys

import websockets

FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--no-proxy-server", "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0",
]
TIMEOUT = 60


class Browser:
    def __init__(self, ws):
        self.ws = ws
        self.ids = itertools.count(1)
        self.waiting = {}
        self.events = []
        self.session = None
        self.target = None
        self.problems = []
        self.held = []
        self.loaded = asyncio.Event()

    async def listen(self):
        async for text in self.ws:
            message = json.loads(text)
            if "id" in message:
                future = self.waiting.pop(message["id"], None)
                if future and not future.done():
                    future.set_result(message)
            else:
                self.on_event(message)

    def on_event(self, message):
        method, params = message.get("method"), message.get("params", {})
        if message.get("sessionId") != self.session:
            return
        if method == "Page.loadEventFired":
            self.loaded.set()
        elif method == "Fetch.requestPaused":
            if params.get("request", {}).get("method") == "GET":
                self.held.append(params["requestId"])
            else:
                asyncio.ensure_future(self.call("Fetch.continueRequest", {"requestId": params["requestId"]}))
        elif method == "Runtime.exceptionThrown":
            details = params.get("exceptionDetails", {})
            text = details.get("exception", {}).get("description") or details.get("text", "")
            self.problems.append({"source": "exception", "text": text})
        elif method == "Runtime.consoleAPICalled" and params.get("type") in ("error", "warning", "assert"):
            text = " ".join(str(a.get("value", a.get("description", ""))) for a in params.get("args", []))
            self.problems.append({"source": "console", "text": text})
        elif method == "Log.entryAdded":
            entry = params.get("entry", {})
            if entry.get("level") in ("error", "warning"):
                self.problems.append({"source": entry.get("source", "log"),
                                      "text": entry.get("text", "") + " " + entry.get("url", "")})

    async def call(self, method, params=None, session=True):
        message = {"id": next(self.ids), "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        future = asyncio.get_running_loop().create_future()
        self.waiting[message["id"]] = future
        await self.ws.send(json.dumps(message))
        reply = await asyncio.wait_for(future, TIMEOUT)
        if "error" in reply:
            raise RuntimeError(f"{method}: {reply['error'].get('message')}")
        return reply.get("result", {})

    async def evaluate(self, expr):
        result = await self.call("Runtime.evaluate",
                                 {"expression": expr, "awaitPromise": True, "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError(result["exceptionDetails"].get("exception", {}).get("description", expr))
        return result.get("result", {}).get("value")

    async def open(self, url, width, height):
        if self.target:
            await self.call("Target.closeTarget", {"targetId": self.target}, session=False)
        self.session = None
        self.target = (await self.call("Target.createTarget", {"url": "about:blank"}, session=False))["targetId"]
        self.session = (await self.call("Target.attachToTarget", {"targetId": self.target, "flatten": True},
                                        session=False))["sessionId"]
        self.problems = []
        self.held = []
        for domain in ("Page", "Runtime", "Log"):
            await self.call(domain + ".enable")
        await self.resize(width, height)
        self.loaded.clear()
        await self.call("Page.navigate", {"url": url})
        await asyncio.wait_for(self.loaded.wait(), TIMEOUT)
        return True

    async def resize(self, width, height):
        await self.call("Emulation.setDeviceMetricsOverride",
                        {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": True})
        return True

    async def shot(self, path):
        png = await self.call("Page.captureScreenshot", {"format": "png"})
        with open(path, "wb") as f:
            f.write(base64.b64decode(png["data"]))
        return True

    async def pointer(self, kind, x, y, buttons):
        await self.call("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left",
                                                     "buttons": buttons, "clickCount": 1, "pointerType": "touch"})

    async def centre_of(self, selector, block="center"):
        return await self.evaluate(f"""(() => {{
            const e = document.querySelector({json.dumps(selector)});
            e.scrollIntoView({{block: {json.dumps(block)}}});
            const r = e.getBoundingClientRect();
            const x = r.left + r.width / 2, y = r.top + r.height / 2;
            return {{x, y, left: r.left, width: r.width, hit: document.elementFromPoint(x, y) === e}};
        }})()""")

    async def tap(self, selector, block, taps, gap_ms):
        where = await self.centre_of(selector, block)
        for n in range(taps):
            if n:
                await asyncio.sleep(gap_ms / 1000)
            await self.pointer("mousePressed", where["x"], where["y"], 1)
            await self.pointer("mouseReleased", where["x"], where["y"], 0)
        return where["hit"]

    async def slide(self, selector, start, end):
        where = await self.centre_of(selector)
        # The thumb's travel is the width less the thumb itself (28 px).
        left, travel, y = where["left"] + 14, where["width"] - 28, where["y"]
        await self.pointer("mousePressed", left + travel * start, y, 1)
        for step in range(1, 6):
            await self.pointer("mouseMoved", left + travel * (start + (end - start) * step / 5), y, 1)
        await self.pointer("mouseReleased", left + travel * end, y, 0)
        return where["hit"]

    async def run(self, command):
        cmd = command.get("cmd")
        if cmd == "open":
            return await self.open(command["url"], command["width"], command["height"])
        if cmd == "blank":
            if not self.session:
                return True
            self.loaded.clear()
            await self.call("Page.navigate", {"url": "about:blank"})
            await asyncio.wait_for(self.loaded.wait(), TIMEOUT)
            return True
        if cmd == "resize":
            return await self.resize(command["width"], command["height"])
        if cmd == "shot":
            return await self.shot(command["path"])
        if cmd == "eval":
            return await self.evaluate(command["expr"])
        if cmd == "tap":
            return await self.tap(command["selector"], command.get("block", "center"), command.get("taps", 1),
                                  command.get("gapMs", 120))
        if cmd == "slide":
            return await self.slide(command["selector"], command["from"], command["to"])
        if cmd == "problems":
            found, self.problems = self.problems, []
            return found
        if cmd == "hold":
            await self.call("Fetch.enable", {"patterns": [{"urlPattern": p} for p in command["patterns"]]})
            return True
        if cmd == "held":
            return len(self.held)
        if cmd == "resume":
            held, self.held = self.held, []
            for request in held:
                await self.call("Fetch.continueRequest", {"requestId": request})
            await self.call("Fetch.disable")
            return True
        raise RuntimeError(f"unknown command {cmd!r}")


async def main(chromium, profile):
    browser_process = subprocess.Popen([chromium, *FLAGS, f"--user-data-dir={profile}", "about:blank"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        active = os.path.join(profile, "DevToolsActivePort")
        for _ in range(TIMEOUT * 10):
            if os.path.exists(active) and len(open(active).read().splitlines()) >= 2:
                break
            if browser_process.poll() is not None:
                raise RuntimeError(f"chromium ended with status {browser_process.returncode}")
            await asyncio.sleep(0.1)
        port, path = open(active).read().splitlines()[:2]
        async with websockets.connect(f"ws://127.0.0.1:{port}{path}", max_size=None) as ws:
            browser = Browser(ws)
            listener = asyncio.create_task(browser.listen())
            reader = asyncio.StreamReader()
            await asyncio.get_running_loop().connect_read_pipe(
                lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
            print(json.dumps({"ready": True}), flush=True)
            while line := await reader.readline():
                command = json.loads(line)
                if command.get("cmd") == "quit":
                    break
                try:
                    reply = {"value": await browser.run(command)}
                except Exception as e:  # told to the test, which decides
                    reply = {"error": f"{type(e).__name__}: {e}"}
                print(json.dumps(reply), flush=True)
            try:
                await asyncio.wait_for(browser.call("Browser.close", session=False), 10)
            except Exception:
                pass
            listener.cancel()
    finally:
        try:
            browser_process.wait(10)
        except subprocess.TimeoutExpired:
            browser_process.kill()
            browser_process.wait()


if __name__ == "__main__":
    try:
        asyncio.run(main(sys.argv[1], sys.argv[2]))
    except Exception as e:
        print(json.dumps({"error": f"{type(e).__name__}: {e}"}), flush=True)
        sys.exit(1)
