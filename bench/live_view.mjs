// Figures of the live view (corvane-host --http), measured with Debian's
// Chromium driven by playwright-core (tests/web/node_modules):
//
//   node bench/live_view.mjs --host build/default/bin/corvane-host --latency 30
//     one browser watches the demo's boards; from the module's frame time to
//     the browser's display of that frame (docs/reference-core.md, "Latency
//     of the live view"): median and 95th percentile over the run.
//   node bench/live_view.mjs --host build/default/bin/corvane-host --cost 30 --viewers 3
//     the host's CPU time (user and system, every thread) per frame it
//     received, with no browser and with N browsers watching, each over the
//     same length of run.
//
// It measures; it checks nothing (the tests in tests/web do).
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, "..", "tests", "web", "package.json"));
const { chromium } = require("playwright-core");

const args = Object.fromEntries(process.argv.slice(2).reduce((pairs, a, i, all) =>
  (a.startsWith("--") ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []));
const hostPath = path.resolve(args.host || "build/default/bin/corvane-host");
const scenario = path.resolve(here, "..", "host", "samples", "demo-scenario.xml");
const sleep = ms => new Promise(r => setTimeout(r, ms));
const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"]).toString().trim());

function cpuSeconds(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) / ticksPerSecond;  // utime, stime
}

function percentile(values, p) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(p * s.length))];
}

async function startHost(seconds) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "corvane-live-bench-"));
  const host = spawn(hostPath, ["--http", "127.0.0.1:0", "--seconds", String(seconds), "--no-record",
    "--no-snapshots"], {
    cwd: dir, env: { ...process.env, SDVR_SIM_CONFIG: scenario }, stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  host.stdout.on("data", d => { output += d; });
  host.stderr.on("data", d => { output += d; });
  const exited = new Promise(resolve => host.on("exit", resolve));
  for (let i = 0; i < 150 && !/live view at http/.test(output); i++) await sleep(100);
  const m = /live view at (http:\/\/127\.0\.0\.1:\d+\/)/.exec(output);
  if (!m) throw new Error("the host did not start its live view:\n" + output);
  return { host, url: m[1], exited, dir };
}

async function stop({ host, exited, dir }) {
  host.kill("SIGTERM");
  await exited;
  fs.rmSync(dir, { recursive: true, force: true });
}

async function frames(url) {
  const s = await (await fetch(url + "api/stats")).json();
  return { total: s.channels.reduce((n, c) => n + c.frames, 0),
    dropped: s.channels.reduce((n, c) => n + (c.dropped.web || 0), 0) };
}

async function openViewers(browser, url, count) {
  const pages = [];
  for (let i = 0; i < count; i++) {
    const page = await browser.newPage({ viewport: { width: 1500, height: 1250 } });
    await page.goto(url);
    pages.push(page);
  }
  return pages;
}

const browser = await chromium.launch({
  executablePath: execFileSync("sh", ["-c", "command -v chromium"]).toString().trim(),
  headless: true, args: ["--no-sandbox", "--autoplay-policy=no-user-gesture-required", "--mute-audio", ...(process.env.CHROMIUM_FLAGS || "").split(" ").filter(Boolean)],
});
try {
  if (args.latency) {
    const seconds = Number(args.latency);
    const run = await startHost(seconds + 15);
    const [page] = await openViewers(browser, run.url, 1);
    await sleep(5000);  // every stream started
    const start = await page.evaluate(() => window.corvaneLive.tiles().map(t => [t.address, t.latencies.length]));
    const decoded0 = await page.evaluate(() => window.corvaneLive.tiles().reduce((n, t) => n + t.decodedFrames, 0));
    await sleep(seconds * 1000);
    const tiles = await page.evaluate(() => window.corvaneLive.tiles());
    const decoded = tiles.reduce((n, t) => n + t.decodedFrames, 0) - decoded0;
    const skipped = tiles.reduce((n, t) => n + t.skipped, 0);
    const counts = new Map(start);
    const video = [], pictures = [];
    for (const t of tiles) {
      (t.mode === "video" ? video : pictures).push(...t.latencies.slice(counts.get(t.address) || 0));
    }
    const f = await frames(run.url);
    await stop(run);
    for (const [kind, values] of [["H.264 (fMP4 into MSE)", video], ["JPEG pictures", pictures]]) {
      if (!values.length) continue;
      console.log(`${kind}: ${values.length} frames shown in ${seconds} s, latency median ` +
        `${percentile(values, 0.5).toFixed(0)} ms, p95 ${percentile(values, 0.95).toFixed(0)} ms, ` +
        `max ${Math.max(...values).toFixed(0)} ms`);
    }
    console.log(`frames decoded by the page: ${decoded}; left out by the page when late: ${skipped}; ` +
      `dropped by the host for the page: ${f.dropped}; load average ${os.loadavg()[0].toFixed(1)} on ${os.cpus().length} cores`);
  }
  if (args.cost) {
    const seconds = Number(args.cost);
    const viewers = Number(args.viewers || 3);
    const rows = [];
    for (const n of [0, viewers]) {
      const run = await startHost(seconds + 15);
      const pages = await openViewers(browser, run.url, n);
      await sleep(5000);
      const cpu0 = cpuSeconds(run.host.pid), f0 = await frames(run.url), t0 = Date.now();
      await sleep(seconds * 1000);
      const cpu1 = cpuSeconds(run.host.pid), f1 = await frames(run.url), t1 = Date.now();
      for (const p of pages) await p.close();
      await stop(run);
      const cpu = cpu1 - cpu0, got = f1.total - f0.total, wall = (t1 - t0) / 1000;
      rows.push({ n, cpu, got, wall, dropped: f1.dropped - f0.dropped });
    }
    console.log("| browsers | frames received | host CPU (user+system) | CPU share of one core | CPU per frame | dropped for the live view |");
    console.log("|---|---|---|---|---|---|");
    for (const r of rows) {
      console.log(`| ${r.n} | ${r.got} in ${r.wall.toFixed(1)} s | ${r.cpu.toFixed(2)} s | ` +
        `${(100 * r.cpu / r.wall).toFixed(1)} % | ${(1e6 * r.cpu / r.got).toFixed(0)} µs | ${r.dropped} |`);
    }
    if (rows.length === 2 && rows[0].got > 0) {
      const extra = 1e6 * (rows[1].cpu / rows[1].got - rows[0].cpu / rows[0].got);
      console.log(`\n${viewers} browsers cost the host ${extra.toFixed(0)} µs more per frame ` +
        `(${(rows[1].cpu / rows[1].got / (rows[0].cpu / rows[0].got)).toFixed(2)} times the CPU per frame without one).`);
    }
  }
} finally {
  await browser.close();
}
