// The live view in a real browser: corvane-host runs with --http on the
// simulated boards, Debian's Chromium (headless, driven by playwright-core)
// opens the page, and the test checks what a person would see:
//
//   - every H.264 tile plays: its video's time advances and its decoded
//     frames grow;
//   - the JPEG tile and the MPEG-4 tiles (key frames re-encoded as JPEG,
//     marked as such) draw new pictures;
//   - the scenario's motion on camera 1 appears in the feed within a second
//     of its arrival at the host;
//   - a relay button leads to the relay's Trigger report, in the feed and in
//     events.log;
//   - a screenshot of the page is saved.
//
// Every wait is bounded; the whole test ends within about 40 seconds.
//
// usage: node live_view_test.mjs --host PATH --out DIR [--measure SECONDS]
//   --measure: instead of the checks, watch for SECONDS and print the
//   latency figures (docs/reference-core.md, "Latency of the live view").
import { spawn, execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const { chromium } = require("playwright-core");

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, a, i, all) =>
  (a.startsWith("--") ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []));
const hostPath = path.resolve(args.host);
const out = path.resolve(args.out);
const measureSeconds = args.measure ? Number(args.measure) : 0;
const viewers = args.viewers ? Number(args.viewers) : 1;

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? "ok" : "FAILED"}: ${what}`);
  if (!ok) failures++;
}
const sleep = ms => new Promise(r => setTimeout(r, ms));
async function until(what, ms, probe) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) { check(false, `${what} (waited ${ms} ms)`); return null; }
    await sleep(100);
  }
}

function findChromium() {
  for (const name of ["chromium", "chromium-browser"]) {
    try { return execFileSync("sh", ["-c", `command -v ${name}`]).toString().trim(); } catch (e) { /* next */ }
  }
  throw new Error("no chromium on PATH (scripts/install-deps installs it)");
}

fs.rmSync(out, { recursive: true, force: true });
fs.mkdirSync(out, { recursive: true });
const token = randomBytes(24).toString("hex");
fs.writeFileSync(path.join(out, "token"), token + "\n", { mode: 0o600 });
const runSeconds = measureSeconds > 0 ? measureSeconds + 12 : 30;

const host = spawn(hostPath, [
  "--http", "127.0.0.1:0", "--http-token-file", path.join(out, "token"),
  "--seconds", String(runSeconds), "--delta", path.join(here, "jpeg-camera-delta.xml"),
  "--no-snapshots", "--out", path.join(out, "corvane-out"),
], {
  cwd: out,
  env: { ...process.env, SDVR_SIM_CONFIG: path.join(here, "live-view-scenario.xml"),
    CORVANE_CONFIG_FILE: path.join(here, "mpeg4-board.conf") },
  stdio: ["ignore", "pipe", "pipe"],
});
let hostOutput = "";
const hostExit = new Promise(resolve => host.on("exit", (code, signal) => resolve({ code, signal })));
host.stdout.on("data", d => { hostOutput += d; });
host.stderr.on("data", d => { hostOutput += d; });
const killTimer = setTimeout(() => host.kill("SIGKILL"), (runSeconds + 30) * 1000);

let browser;
try {
  const url = await until("the host announces the live view", 15000,
    () => (/live view at (http:\/\/127\.0\.0\.1:\d+\/)/.exec(hostOutput) || [])[1]);
  if (!url) throw new Error("no live view:\n" + hostOutput);
  browser = await chromium.launch({
    executablePath: findChromium(), headless: true,
    args: ["--no-sandbox", "--autoplay-policy=no-user-gesture-required", "--mute-audio"],
  });
  const pages = [];
  for (let i = 0; i < viewers; i++) {
    const page = await browser.newPage({ viewport: { width: 1500, height: 1250 } });
    page.on("pageerror", e => { console.log("page error: " + e.message); failures++; });
    await page.goto(url + "#token=" + token);
    pages.push(page);
  }
  const page = pages[0];
  const stats = async () => (await fetch(url + "api/stats")).json();
  const tiles = () => page.evaluate(() => window.corvaneLive.tiles());

  // The channels as the host knows them once every camera has sent frames.
  const channels = await until("every camera streams", 15000, async () => {
    const s = await stats();
    const video = s.channels.filter(c => c.kind === "video");
    return video.length === 12 && video.every(c => c.frames > 0) &&
      video.some(c => c.codec === "jpeg") ? video : null;
  });
  if (!channels) throw new Error("the cameras did not start");
  const byCodec = codec => channels.filter(c => c.codec === codec).map(c => c.id);
  const h264 = byCodec("h264"), jpeg = byCodec("jpeg"), mpeg4 = byCodec("mpeg4");
  check(h264.length === 8 && jpeg.length === 1 && mpeg4.length === 3,
    `8 H.264, 1 JPEG and 3 MPEG-4 cameras (${h264.length}, ${jpeg.length}, ${mpeg4.length})`);

  if (measureSeconds > 0) {
    await sleep(3000);
    const measureStart = Date.now();
    const start = await tiles();
    const startCount = new Map(start.map(t => [t.address, t.latencies.length]));
    await sleep(measureSeconds * 1000);
    const end = await tiles();
    const report = { h264: [], picture: [] };
    for (const t of end) {
      const fresh = t.latencies.slice(startCount.get(t.address) || 0);
      (t.mode === "video" ? report.h264 : report.picture).push(...fresh);
    }
    const pct = (a, p) => { const s = [...a].sort((x, y) => x - y); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };
    for (const [kind, values] of Object.entries(report)) {
      if (!values.length) continue;
      console.log(`latency ${kind}: ${values.length} frames, median ${pct(values, 0.5).toFixed(0)} ms, ` +
        `p95 ${pct(values, 0.95).toFixed(0)} ms, max ${Math.max(...values).toFixed(0)} ms`);
    }
    const events = (await page.evaluate(() => window.corvaneLive.feed()))
      .filter(e => Date.parse(e.host_time) >= measureStart)
      .map(e => e.shownAt - Date.parse(e.host_time));
    if (events.length) {
      console.log(`feed: ${events.length} events, median ${pct(events, 0.5)} ms, max ${Math.max(...events)} ms ` +
        "from arrival at the host to the page");
    }
    const s = await stats();
    const dropped = s.channels.reduce((n, c) => n + (c.dropped.web || 0), 0);
    console.log(`viewers ${viewers}, frames dropped for the live view: ${dropped}`);
  } else {
    // Every tile moves.
    const first = await until("every tile shows pictures", 10000, async () => {
      const t = await tiles();
      const get = id => t.find(x => x.address === id);
      return h264.every(id => get(id) && get(id).decodedFrames > 0 && get(id).currentTime > 0) &&
        [...jpeg, ...mpeg4].every(id => get(id) && get(id).pictures > 0) ? t : null;
    });
    await sleep(2500);
    const second = await tiles();
    const at = (list, id) => list.find(x => x.address === id) || {};
    for (const id of h264) {
      const a = at(first || [], id), b = at(second, id);
      check(b.mode === "video" && b.currentTime > a.currentTime && b.decodedFrames > a.decodedFrames,
        `H.264 tile ${id} plays (time ${a.currentTime?.toFixed(2)} -> ${b.currentTime?.toFixed(2)} s, ` +
        `decoded frames ${a.decodedFrames} -> ${b.decodedFrames})`);
    }
    for (const id of jpeg) {
      const a = at(first || [], id), b = at(second, id);
      check(b.mode === "picture" && b.pictures > a.pictures && !b.reencoded,
        `JPEG tile ${id} updates (${a.pictures} -> ${b.pictures} pictures)`);
    }
    for (const id of mpeg4) {
      const a = at(first || [], id), b = at(second, id);
      check(b.mode === "picture" && b.pictures > a.pictures && b.reencoded,
        `MPEG-4 tile ${id} shows re-encoded key frames, marked (${a.pictures} -> ${b.pictures})`);
    }
    const marked = await page.locator(".tile .mark.keyframe:visible").count();
    check(marked === mpeg4.length, `${marked} tiles carry the key-frame mark`);

    // The scenario's motion on camera 1 of device 1 (at 7 s).
    // (The probes search in the page, so that polling loads it little.)
    const motion = await until("the motion event appears in the feed", 15000, () =>
      page.evaluate(() => window.corvaneLive.feed()
        .find(e => e.kind === "device" && e.words.startsWith("Device 1: motion on camera 1"))));
    if (motion) {
      const delay = motion.shownAt - Date.parse(motion.host_time);
      check(delay < 1000, `motion shown in the feed ${delay} ms after it reached the host`);
      check(await page.locator("#feed li", { hasText: "motion on camera 1" }).count() > 0,
        "the feed lists the motion in words");
    }

    // A relay button: relay 2 of device 1 on.
    await page.locator('#boards button[data-device="1"][data-relay="2"]').click();
    const report = await until("the relay's Trigger report appears in the feed", 8000, () =>
      page.evaluate(() => window.corvaneLive.feed()
        .find(e => e.xml.includes('<Trigger><Output Number="2" Alarm="1"'))));
    check(Boolean(report), "relay 2 of device 1 reported on after its button");
    await until("the relay shows as on in the boards table", 5000, async () =>
      (await page.locator('#boards button[data-device="1"][data-relay="2"]').getAttribute("data-on")) === "1");
    await sleep(2500);  // the charts and monitors have drawn
    await page.screenshot({ path: path.join(out, "live-view.png"), fullPage: true });
    console.log("screenshot " + path.join(out, "live-view.png"));
  }
} catch (e) {
  check(false, String(e && e.stack || e));
} finally {
  if (browser) await browser.close().catch(() => {});
  host.kill("SIGTERM");
  const { code } = await hostExit;
  clearTimeout(killTimer);
  check(code === 0, `the host ends with status 0 (${code})`);
  if (measureSeconds === 0) {
    const log = fs.readFileSync(path.join(out, "corvane-out", "events.log"), "utf8");
    check(/device .*<Trigger><Output Number="2" Alarm="1"/.test(log), "events.log holds the relay's Trigger report");
    check(/web 127\.0\.0\.1 at [0-9.]+ s: command/.test(log), "events.log names the command from the live view");
  }
  fs.writeFileSync(path.join(out, "host-output.txt"), hostOutput);
}
console.log(failures === 0 ? "live view: all checks passed" : `live view: ${failures} check(s) FAILED`);
process.exit(failures === 0 ? 0 : 1);
