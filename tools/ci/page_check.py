#!/usr/bin/env python3
"""Opens an audition page in headless Chromium through chromedriver and checks
it as a producer would meet it: no console errors, every player knows its
length before it is played and the card's header shows the same length,
every player's file loads and decodes, every picture has one column per bar
in each stem's lane, every card's downloads lead to files and it says what to
set in the plug-in, and only one beat plays at a time. Keeps a screenshot.

  page_check.py PAGE_DIR BEATS BARS SCREENSHOT.png

Only the standard library: WebDriver is JSON over HTTP.
"""
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriver:
    def __init__(self, port):
        self.base = "http://127.0.0.1:%d" % port
        self.session = None

    def call(self, method, path, body=None, timeout=120):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as reply:
                return json.loads(reply.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            fail("WebDriver %s %s: %s" % (method, path, e.read().decode(errors="replace")[:2000]))

    def run(self, script, asynchronous=False):
        kind = "async" if asynchronous else "sync"
        return self.call("POST", "/session/%s/execute/%s" % (self.session, kind),
                         {"script": script, "args": []})


def browser_args(profile):
    args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile, "--window-size=1400,1000",
            "--autoplay-policy=no-user-gesture-required", "--mute-audio"]
    if os.geteuid() == 0:
        args.append("--no-sandbox")
    return args


# Before anything is played or loaded: what each player knows of its length
# (from the metadata the page lets it read), what the card's header shows,
# its downloads and what it says to set in the plug-in.
BEFORE_PLAY = """
const done = arguments[arguments.length - 1];
const cards = [...document.querySelectorAll('section.card')];
Promise.all(cards.map(card => new Promise(resolve => {
  const a = card.querySelector('audio');
  const report = () => resolve({id: card.id, duration: a.duration, paused: a.paused,
      meta: card.querySelector('.meta').textContent,
      daw: (card.querySelector('.daw') || {textContent: ''}).textContent,
      src: a.src,
      links: [...card.querySelectorAll('.files a')].map(l => [l.textContent, l.href, l.download])});
  if (a.readyState >= 1) { report(); return; }
  const timer = setTimeout(report, 30000);
  a.addEventListener('loadedmetadata', () => { clearTimeout(timer); report(); }, {once: true});
  a.addEventListener('error', () => { clearTimeout(timer); report(); }, {once: true});
}))).then(done);
"""


def clock(seconds):
    """m:ss of whole seconds, cut as the players cut them."""
    whole = int(seconds)
    return "%d:%02d" % (whole // 60, whole % 60)


def check_before_play(cards, page_dir):
    problems = []
    for c in cards:
        where = c["id"]
        if c["duration"] is None or not (c["duration"] > 0):
            problems.append("%s: the player does not know its length before play" % where)
        elif clock(c["duration"]) not in c["meta"]:
            problems.append("%s: the header says '%s', the player %s" % (where, c["meta"], clock(c["duration"])))
        beat = where.split("-")[-1]
        if "Beat number to " + beat not in c["daw"] or "Sound to " not in c["daw"]:
            problems.append("%s: no Sound and Beat number to set in a DAW: '%s'" % (where, c["daw"]))
        labels = [label for label, _, _ in c["links"]]
        if not labels or labels[0] != "Mix" or c["links"][0][1] != c["src"]:
            problems.append("%s: the first download is not the player's mix: %s" % (where, c["links"]))
        for label, href, name in c["links"]:
            path = urllib.parse.unquote(urllib.parse.urlparse(href).path)
            if not os.path.isfile(path):
                problems.append("%s: the %s download %s is missing" % (where, label, path))
            if not name:
                problems.append("%s: the %s download has no file name" % (where, label))
    return problems


# Resolves with one record per player once each has fired canplay or error.
LOAD_PLAYERS = """
const done = arguments[arguments.length - 1];
const players = [...document.querySelectorAll('audio')];
Promise.all(players.map(a => new Promise(resolve => {
  const timer = setTimeout(() => resolve({src: a.src, ok: false, why: 'no canplay in 30 s'}), 30000);
  a.addEventListener('canplay', () => { clearTimeout(timer);
    resolve({src: a.src, ok: true, duration: a.duration,
             seconds: +a.closest('.card').dataset.seconds}); }, {once: true});
  a.addEventListener('error', () => { clearTimeout(timer);
    resolve({src: a.src, ok: false, why: 'media error ' + (a.error ? a.error.code : '?')}); },
    {once: true});
  a.preload = 'auto';
  a.load();
}))).then(done);
"""

PICTURES = """
return [...document.querySelectorAll('section.card')].map(card => {
  const svg = card.querySelector('svg.form');
  return {id: card.id, bars: svg ? +svg.dataset.bars : -1,
          lanes: svg ? [...svg.querySelectorAll('g.lane')].map(
              g => [g.dataset.stem, g.querySelectorAll('rect.bar').length]) : []};
});
"""

# Plays the first player, then starts the second by clicking its picture:
# the first must stop.
ONE_AT_A_TIME = """
const done = arguments[arguments.length - 1];
const players = [...document.querySelectorAll('audio')];
const first = players[0], second = players[1];
first.play().then(() => {
  const svg = second.closest('.card').querySelector('svg.form');
  const box = svg.getBoundingClientRect();
  svg.dispatchEvent(new MouseEvent('click', {clientX: box.left + box.width * 0.6,
                                             clientY: box.top + box.height / 2, bubbles: true}));
  setTimeout(() => done({first_paused: first.paused, second_paused: second.paused,
                         second_at: second.currentTime,
                         playing_cards: document.querySelectorAll('.card.playing').length}), 1500);
}).catch(e => done({error: String(e)}));
"""


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    page_dir, beats, bars, screenshot = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    index = os.path.abspath(os.path.join(page_dir, "index.html"))
    if not os.path.isfile(index):
        fail(index + " is missing")
    driver_binary = shutil.which("chromedriver")
    browser = shutil.which("chromium")
    if not driver_binary or not browser:
        fail("chromium and chromedriver are needed (Debian: chromium chromium-driver)")

    port = free_port()
    profile = tempfile.mkdtemp(prefix="tarvoku-chromium-")
    driver_process = subprocess.Popen([driver_binary, "--port=%d" % port],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wd = WebDriver(port)
    try:
        for _ in range(100):
            try:
                with urllib.request.urlopen(wd.base + "/status", timeout=2) as r:
                    if json.loads(r.read())["value"].get("ready"):
                        break
            except (OSError, ValueError):
                pass
            time.sleep(0.1)
        else:
            fail("chromedriver did not start")
        created = wd.call("POST", "/session", {"capabilities": {"alwaysMatch": {
            "browserName": "chrome",
            "goog:chromeOptions": {"binary": browser, "args": browser_args(profile)},
            "goog:loggingPrefs": {"browser": "ALL"}}}})
        wd.session = created["sessionId"]
        wd.call("POST", "/session/%s/timeouts" % wd.session, {"script": 90000, "pageLoad": 60000})

        started = time.monotonic()
        wd.call("POST", "/session/%s/url" % wd.session, {"url": "file://" + index})
        timing = wd.run("const t = performance.getEntriesByType('navigation')[0];"
                        "return [t.domContentLoadedEventEnd, t.loadEventEnd];")
        print("page loaded in %.2f s (the browser's own timing: content %.0f ms, load %.0f ms)" %
              (time.monotonic() - started, timing[0], timing[1]))

        problems = []
        before = wd.run(BEFORE_PLAY, asynchronous=True)
        problems += check_before_play(before, page_dir)
        print("%d players know their length before play" %
              sum(1 for c in before if c["duration"] and c["duration"] > 0))
        players = wd.run(LOAD_PLAYERS, asynchronous=True)
        if len(players) != beats:
            problems.append("%d players, expected %d" % (len(players), beats))
        for p in players:
            if not p["ok"]:
                problems.append("%s: %s" % (p["src"], p["why"]))
            elif abs(p["duration"] - p["seconds"]) > 0.1:
                problems.append("%s lasts %.3f s, the card says %.3f s" %
                                (p["src"], p["duration"], p["seconds"]))
        print("%d players can play" % sum(1 for p in players if p["ok"]))

        cards = wd.run(PICTURES)
        if len(cards) != beats:
            problems.append("%d cards, expected %d" % (len(cards), beats))
        for card in cards:
            if card["bars"] != bars:
                problems.append("%s: picture of %d bars, expected %d" % (card["id"], card["bars"], bars))
            stems = [stem for stem, _ in card["lanes"]]
            if stems != ["Drums", "Bass", "Music", "Voice"]:
                problems.append("%s: lanes %s" % (card["id"], stems))
            for stem, count in card["lanes"]:
                if count != bars:
                    problems.append("%s: %s lane has %d bars, expected %d" % (card["id"], stem, count, bars))

        if beats >= 2:
            played = wd.run(ONE_AT_A_TIME, asynchronous=True)
            print("one at a time: %s" % json.dumps(played))
            if "error" in played:
                problems.append("cannot play: " + played["error"])
            elif not (played["first_paused"] and not played["second_paused"] and
                      played["playing_cards"] == 1 and played["second_at"] > 0):
                problems.append("clicking the second picture did not leave it playing alone")

        shot = wd.call("GET", "/session/%s/screenshot" % wd.session)
        os.makedirs(os.path.dirname(os.path.abspath(screenshot)), exist_ok=True)
        with open(screenshot, "wb") as f:
            f.write(base64.b64decode(shot))
        print("screenshot: " + screenshot)

        logs = wd.call("POST", "/session/%s/se/log" % wd.session, {"type": "browser"}) or []
        for entry in logs:
            if entry.get("level") == "SEVERE":
                problems.append("console: " + entry.get("message", ""))
        wd.call("DELETE", "/session/%s" % wd.session)
        wd.session = None
        if problems:
            fail("\n  ".join(["the page has problems:"] + problems))
        print("page OK: %d beats, %d bars each" % (beats, bars))
    finally:
        if wd.session:
            try:
                wd.call("DELETE", "/session/%s" % wd.session, timeout=10)
            except SystemExit:
                pass
        driver_process.terminate()
        try:
            driver_process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            driver_process.kill()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
