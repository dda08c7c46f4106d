// The live view of corvane-host: boards, a tile per camera, the spot
// monitors, the event feed and charts. Pictures and events come over one
// WebSocket (/ws); the tables and charts from /api/stats and /api/history.
//
// Binary messages (see host/web/live_hub.h): a 16-byte header
//   u8 type (1 init segment, 2 fMP4 fragment, 3 JPEG picture), u8 flags
//   (1 key, 2 re-encoded key frame), u16 codec string length, u32 channel
//   address, f64 frame time (Unix ms; for an init segment the time of media
//   time 0), then the codec string (type 1) and the payload.
"use strict";

const TYPE_INIT = 1, TYPE_FRAGMENT = 2, TYPE_PICTURE = 3;
const FLAG_KEY = 1, FLAG_REENCODED = 2;
const MAX_FEED = 200, MAX_LATENCIES = 4000;
// A fragment that reaches the page this late starts a skip up to a key frame
// that is no later than CATCH_UP_MS.
const LATE_MS = 1000, CATCH_UP_MS = 500;
// How far behind the newest frame the video may play before it speeds up.
const LIVE_LAG_S = 0.1;

// The token for POSTs (and for everything away from loopback): from the
// page's fragment (#token=...), kept for the tab's session.
function readToken() {
  const m = /(?:^|[#&])token=([^&]+)/.exec(location.hash);
  if (m) {
    sessionStorage.setItem("corvane-token", decodeURIComponent(m[1]));
    history.replaceState(null, "", location.pathname + location.search);
  }
  return sessionStorage.getItem("corvane-token") || "";
}
let token = readToken();

function withToken(url) {
  return token ? url + (url.includes("?") ? "&" : "?") + "token=" + encodeURIComponent(token) : url;
}

async function getJson(path) {
  const r = await fetch(withToken(path), { cache: "no-store" });
  if (r.status === 401) { document.getElementById("token-form").hidden = false; }
  if (!r.ok) throw new Error(`${path}: ${r.status}`);
  return r.json();
}

const hex = a => "0x" + a.toString(16);
const make = (tag, cls, text) => {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text != null) e.textContent = text;
  return e;
};

// ---- camera tiles ----------------------------------------------------------

const tiles = new Map();  // address -> Tile

class Tile {
  constructor(address) {
    this.address = address;
    this.root = make("div", "tile");
    this.root.dataset.address = hex(address);
    this.picture = make("div", "picture");
    this.marks = make("div", "marks");
    this.motion = make("span", "mark motion", "MOTION");
    this.loss = make("span", "mark loss", "NO SIGNAL");
    this.motion.hidden = this.loss.hidden = true;
    this.marks.append(this.motion, this.loss);
    this.keyMark = make("span", "mark keyframe", "key frame ~1/s, re-encoded as JPEG");
    this.keyMark.hidden = true;
    const caption = make("div", "caption");
    this.name = make("span", "name", hex(address));
    this.facts = make("span", "facts", "");
    caption.append(this.name, this.facts);
    this.root.append(this.picture, caption);
    this.mode = null;            // "video" or "picture"
    this.pictures = 0;           // pictures drawn
    this.latencies = [];         // ms from frame time to display
    this.fragments = 0;
    this.skipped = 0;
    this.skipping = false;
    this.appendErrors = 0;
  }

  placeMedia(mode) {
    if (this.mode === mode) return;
    this.teardown();
    this.mode = mode;
    this.picture.textContent = "";
    if (mode === "video") {
      this.video = document.createElement("video");
      this.video.muted = true;
      this.video.autoplay = true;
      this.video.playsInline = true;
      this.picture.appendChild(this.video);
      this.watchFrames();
    } else {
      this.canvas = document.createElement("canvas");
      this.canvas.width = 704;
      this.canvas.height = 576;
      this.picture.appendChild(this.canvas);
    }
    this.picture.append(this.marks, this.keyMark);
  }

  teardown() {
    if (this.video) {
      this.video.removeAttribute("src");
      this.video.load();
    }
    if (this.objectUrl) URL.revokeObjectURL(this.objectUrl);
    this.video = this.canvas = this.mediaSource = this.sourceBuffer = null;
    this.queue = [];
    this.base = null;
    this.codec = null;
  }

  // Each shown frame: its latency from the module's frame time.
  watchFrames() {
    const video = this.video;
    if (!video || !video.requestVideoFrameCallback) return;
    const onFrame = (now, meta) => {
      if (video !== this.video) return;
      if (this.base != null) {
        const frameMs = this.base + meta.mediaTime * 1000;
        const shownMs = performance.timeOrigin + meta.expectedDisplayTime;
        this.latencies.push(shownMs - frameMs);
        if (this.latencies.length > MAX_LATENCIES) this.latencies.splice(0, MAX_LATENCIES / 2);
      }
      video.requestVideoFrameCallback(onFrame);
    };
    video.requestVideoFrameCallback(onFrame);
  }

  onInit(codec, base, segment) {
    const type = `video/mp4; codecs="${codec}"`;
    // A stream that starts over (new times) gets a new source; the same
    // stream after a drop only gets its init segment again.
    if (this.mode !== "video" || this.base !== base || this.codec !== codec || !this.mediaSource) {
      this.mode = null;
      this.placeMedia("video");
      if (!window.MediaSource || !MediaSource.isTypeSupported(type)) {
        this.facts.textContent = `cannot play ${codec}`;
        return;
      }
      this.codec = codec;
      this.base = base;
      this.queue = [segment];
      const ms = new MediaSource();
      this.mediaSource = ms;
      this.objectUrl = URL.createObjectURL(ms);
      this.video.src = this.objectUrl;
      ms.addEventListener("sourceopen", () => {
        if (ms !== this.mediaSource) return;
        this.sourceBuffer = ms.addSourceBuffer(type);
        this.sourceBuffer.mode = "segments";
        this.sourceBuffer.addEventListener("updateend", () => this.pump());
        this.pump();
      }, { once: true });
    } else {
      this.queue.push(segment);
      this.pump();
    }
  }

  // A page that falls behind (a busy machine, a slow decoder) leaves out
  // what arrives late, up to a key frame that arrives in time, so that what
  // it shows stays near live instead of an ever older backlog.
  onFragment(flags, timeMs, fragment) {
    if (this.mode !== "video" || !this.mediaSource) return;
    const late = Date.now() - timeMs;
    if (this.skipping) {
      if ((flags & FLAG_KEY) === 0 || late > CATCH_UP_MS) { this.skipped++; return; }
      this.skipping = false;
    } else if (late > LATE_MS) {
      this.skipping = true;
      this.skipped++;
      return;
    }
    this.fragments++;
    this.queue.push(fragment);
    this.pump();
  }

  pump() {
    const sb = this.sourceBuffer;
    if (!sb || sb.updating || this.queue.length === 0) return;
    const video = this.video;
    // Keep the last seconds only.
    if (video.buffered.length && video.currentTime - video.buffered.start(0) > 20) {
      sb.remove(video.buffered.start(0), video.currentTime - 10);
      return;
    }
    // What waits goes in one append (init segments and fragments may
    // follow each other in one buffer).
    let data = this.queue[0];
    if (this.queue.length > 1) {
      data = new Uint8Array(this.queue.reduce((n, b) => n + b.byteLength, 0));
      let at = 0;
      for (const b of this.queue) { data.set(b, at); at += b.byteLength; }
    }
    this.queue = [];
    try {
      sb.appendBuffer(data);
    } catch (e) {
      this.appendErrors++;
      return;
    }
    this.followLiveEdge();
  }

  // Stays near the newest frame: a small lag is made up by playing a little
  // faster (a seek would make the decoder start again from a key frame); a
  // large one, or a gap after frames were dropped, by a jump.
  followLiveEdge() {
    const video = this.video;
    if (!video || !video.buffered.length) return;
    const last = video.buffered.length - 1;
    const end = video.buffered.end(last), start = video.buffered.start(last);
    const lag = end - video.currentTime;
    if (video.currentTime < start || lag > 2) {
      video.currentTime = Math.max(start, end - 0.1);
      video.playbackRate = 1;
    } else {
      video.playbackRate = lag > LIVE_LAG_S ? Math.min(1.5, 1 + lag) : 1;
    }
    if (video.paused) video.play().catch(() => {});
  }

  onPicture(flags, timeMs, jpeg) {
    this.placeMedia("picture");
    this.keyMark.hidden = (flags & FLAG_REENCODED) === 0;
    if (this.drawing) { this.pendingPicture = [flags, timeMs, jpeg]; return; }
    this.drawing = true;
    createImageBitmap(new Blob([jpeg], { type: "image/jpeg" })).then(bitmap => {
      if (this.canvas) {
        if (this.canvas.width !== bitmap.width) this.canvas.width = bitmap.width;
        if (this.canvas.height !== bitmap.height) this.canvas.height = bitmap.height;
        this.canvas.getContext("2d").drawImage(bitmap, 0, 0);
        this.pictures++;
        this.latencies.push(performance.timeOrigin + performance.now() - timeMs);
        if (this.latencies.length > MAX_LATENCIES) this.latencies.splice(0, MAX_LATENCIES / 2);
      }
      bitmap.close();
    }).catch(() => {}).finally(() => {
      this.drawing = false;
      const next = this.pendingPicture;
      this.pendingPicture = null;
      if (next) this.onPicture(...next);
    });
  }

  // What the page's test and a person read off a tile.
  state() {
    const q = this.video && this.video.getVideoPlaybackQuality ? this.video.getVideoPlaybackQuality() : null;
    return {
      address: hex(this.address), mode: this.mode, codec: this.codec,
      currentTime: this.video ? this.video.currentTime : null,
      decodedFrames: q ? q.totalVideoFrames : 0,
      pictures: this.pictures, fragments: this.fragments, skipped: this.skipped,
      appendErrors: this.appendErrors,
      reencoded: !this.keyMark.hidden, latencies: this.latencies.slice(),
    };
  }
}

function tileFor(address) {
  let t = tiles.get(address);
  if (!t) {
    t = new Tile(address);
    tiles.set(address, t);
    const container = document.getElementById("tiles");
    const after = [...tiles.keys()].sort((a, b) => a - b);
    const index = after.indexOf(address);
    const next = after[index + 1] != null ? tiles.get(after[index + 1]).root : null;
    container.insertBefore(t.root, next && next.parentNode === container ? next : null);
  }
  return t;
}

function onBinary(buffer) {
  const view = new DataView(buffer);
  const type = view.getUint8(0), flags = view.getUint8(1), codecLength = view.getUint16(2, true);
  const address = view.getUint32(4, true), timeMs = view.getFloat64(8, true);
  const tile = tileFor(address);
  if (type === TYPE_INIT) {
    const codec = new TextDecoder().decode(new Uint8Array(buffer, 16, codecLength));
    tile.onInit(codec, timeMs, new Uint8Array(buffer, 16 + codecLength));
  } else if (type === TYPE_FRAGMENT) {
    tile.onFragment(flags, timeMs, new Uint8Array(buffer, 16));
  } else if (type === TYPE_PICTURE) {
    tile.onPicture(flags, timeMs, new Uint8Array(buffer, 16));
  }
}

// ---- event feed ----------------------------------------------------------------

const feed = [];  // entries shown, newest first, with when they were shown

function onEvent(e) {
  const list = document.getElementById("feed");
  const li = make("li", "fresh");
  li.dataset.kind = e.kind;
  const time = e.host_time.slice(11, 23);
  li.append(make("span", "time", time), make("span", "kind badge", e.kind), make("span", "words", e.words));
  const details = make("details");
  details.append(make("summary", null, "XML"), make("pre", null, e.xml));
  li.appendChild(details);
  list.insertBefore(li, list.firstChild);
  while (list.children.length > MAX_FEED) list.removeChild(list.lastChild);
  feed.unshift({ ...e, shownAt: Date.now() });
  if (feed.length > MAX_FEED) feed.length = MAX_FEED;
}

// ---- the socket ------------------------------------------------------------------

let socket = null;
function connect() {
  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  socket = new WebSocket(withToken(`${scheme}//${location.host}/ws`));
  socket.binaryType = "arraybuffer";
  const link = document.getElementById("link");
  socket.onopen = () => { link.textContent = "live"; link.className = "badge on"; };
  socket.onclose = () => {
    link.textContent = "offline"; link.className = "badge off";
    setTimeout(connect, 2000);
  };
  socket.onmessage = m => {
    if (typeof m.data === "string") {
      const e = JSON.parse(m.data);
      if (e.type === "event") onEvent(e);
    } else {
      onBinary(m.data);
    }
  };
}

// ---- stats: boards, captions, marks ------------------------------------------

let lastStats = null;

function relayButtons(board) {
  const cell = make("td");
  for (let r = 0; r < board.relays; r++) {
    const on = board.relays_on.includes(r);
    const b = make("button", on ? "active" : "", `${r} ${on ? "on" : "off"}`);
    b.title = `relay ${r} of device ${board.device}: switch ${on ? "off" : "on"}`;
    b.dataset.device = board.device;
    b.dataset.relay = r;
    b.dataset.on = on ? "1" : "0";
    b.addEventListener("click", () => sendRelay(board.device, r, !on));
    cell.appendChild(b);
  }
  return cell;
}

function showStats(s) {
  lastStats = s;
  const up = Math.round(s.host.uptime_seconds);
  document.getElementById("host-line").textContent =
    `corvane-host ${s.host.version}, module ${s.host.module_version || "?"}, SDK ${s.host.sdk_version || "?"}, up ${up} s, ` +
    `${s.channels.filter(c => c.kind === "video").length} cameras, check failures ${s.check_failures}`;
  const body = document.querySelector("#boards tbody");
  body.textContent = "";
  for (const b of s.boards) {
    const tr = make("tr");
    tr.dataset.device = b.device;
    const temp = b.temperature_celsius != null ? `${b.temperature_celsius} °C` : "not reported";
    tr.append(make("td", null, b.device), make("td", null, b.name || "—"), make("td", null, b.serial),
      make("td", null, `${temp} (threshold ${b.temperature_threshold_celsius} °C)`),
      make("td", null, b.fan_fault ? "FAULT" : "ok"), relayButtons(b),
      make("td", null, b.alarm_inputs_active.length ? `active: ${b.alarm_inputs_active.join(", ")} of ${b.alarm_inputs}` : `${b.alarm_inputs} quiet`),
      make("td", null, b.failed ? "failed at start" : String(b.errors)));
    if (!b.present) tr.append(make("td", "note", "absent (stored configuration)"));
    body.appendChild(tr);
  }
  for (const c of s.channels) {
    if (c.kind !== "video") continue;
    const t = tileFor(c.address);
    t.name.textContent = `${c.device}/${c.channel} ${c.name || ""}`;
    const size = c.width ? `${c.width}×${c.height}` : "";
    t.facts.textContent = `${c.codec.toUpperCase()} ${size} ${c.fps.toFixed(1)} fps`;
    const board = s.boards.find(b => b.device === c.device);
    t.motion.hidden = !(board && board.motion.includes(c.channel));
    t.loss.hidden = !(board && board.video_lost.includes(c.channel));
    t.root.classList.toggle("stale", c.last_frame_age_seconds == null || c.last_frame_age_seconds > 2);
  }
  fillHoldForm(s);
}

// ---- commands ---------------------------------------------------------------------

const RELAY_ACTION = 901, DISPLAY_ACTION = 902;

async function post(path, xml) {
  const out = document.getElementById("command-result");
  if (!token) {
    document.getElementById("token-form").hidden = false;
    out.textContent = "Sending needs the host's token (open the page with #token=... or enter it above).";
    return false;
  }
  const r = await fetch(path, { method: "POST", body: xml,
    headers: { "Content-Type": "application/xml", "Authorization": `Bearer ${token}` } });
  const answer = await r.json().catch(() => ({}));
  out.textContent = r.ok ? `sent (${answer.bytes} bytes)` : `not sent: ${answer.error || r.status}`;
  return r.ok;
}

function sendRelay(device, relay, on) {
  // On: a hold without end; off: the same hold ending now.
  const xml = `<Qvor><Devices ID="2555904"><Device Number="${device}"><Trigger>` +
    `<Output Number="${relay}" Time="{time}" Milliseconds="{ms}" Action="${RELAY_ACTION}" Alarm="${on ? 1 : 0}"/>` +
    `</Trigger></Device></Devices></Qvor>`;
  return post("/api/command", xml);
}

function sendHold(device, output, camera, seconds) {
  const xml = `<Qvor><Devices ID="2555904"><Device Number="${device}"><Video><Output Number="${output}">` +
    `<Input Number="${camera}" Time="{time+${seconds}}" Milliseconds="{ms+${seconds}}" Action="${DISPLAY_ACTION}" Display="0"/>` +
    `</Output></Video></Device></Devices></Qvor>`;
  return post("/api/command", xml);
}

let monitors = [];

function fillHoldForm(s) {
  const m = document.getElementById("hold-monitor"), c = document.getElementById("hold-camera");
  const key = monitors.map(x => `${x.device}:${x.port}`).join() + "|" + s.boards.map(b => b.cameras).join();
  if (m.dataset.key === key) return;
  m.dataset.key = key;
  m.textContent = "";
  for (const x of monitors) {
    if (x.device == null) continue;
    const o = make("option", null, `device ${x.device}, monitor ${x.port}`);
    o.value = `${x.device}:${x.port - 1}`;
    m.appendChild(o);
  }
  const fillCameras = () => {
    c.textContent = "";
    const device = Number((m.value || "0:0").split(":")[0]);
    const board = s.boards.find(b => b.device === device);
    for (let i = 0; board && i < board.cameras; i++) {
      const o = make("option", null, `camera ${i}`);
      o.value = i;
      c.appendChild(o);
    }
  };
  m.onchange = fillCameras;
  fillCameras();
}

async function refreshMonitors() {
  try {
    monitors = await getJson("/api/monitors");
  } catch (e) { return; }
  const box = document.getElementById("monitors");
  for (const x of monitors) {
    const id = `monitor-${x.board}-${x.port}`;
    let fig = document.getElementById(id);
    if (!fig) {
      fig = make("figure");
      fig.id = id;
      fig.append(make("img"), make("figcaption", null,
        `device ${x.device ?? "?"} (${x.serial}), monitor ${x.port}`));
      box.appendChild(fig);
    }
    const img = fig.querySelector("img");
    img.alt = `spot monitor ${x.port} of ${x.serial}`;
    img.src = withToken(`/api/monitor?board=${x.board}&port=${x.port}&t=${Date.now()}`);
  }
}

// ---- charts -----------------------------------------------------------------------

async function refreshCharts() {
  let h;
  try { h = await getJson("/api/history"); } catch (e) { return; }
  const now = h.samples.length ? h.samples[h.samples.length - 1].t : 0;
  const fps = new Map(), temp = new Map();
  for (const s of h.samples) {
    for (const [id, v] of Object.entries(s.fps)) {
      if (!fps.has(id)) fps.set(id, []);
      fps.get(id).push([s.t - now, v]);
    }
    for (const [d, v] of Object.entries(s.temperature)) {
      if (!temp.has(d)) temp.set(d, []);
      temp.get(d).push([s.t - now, v]);
    }
  }
  const name = id => {
    const c = lastStats && lastStats.channels.find(x => x.id === id);
    return c ? `${c.device}/${c.channel}` : id;
  };
  Charts.draw(document.getElementById("fps-chart"),
    [...fps.entries()].map(([id, points]) => ({ label: name(id), points })),
    { title: "frames per second per camera" });
  const thresholds = lastStats ? lastStats.boards.filter(b => b.present).map(b => ({ value: b.temperature_threshold_celsius })) : [];
  Charts.draw(document.getElementById("temp-chart"),
    [...temp.entries()].map(([d, points]) => ({ label: `device ${d}`, points })),
    { title: "board temperature", lines: thresholds, yMin: 0,
      empty: "no temperature reported yet (boards with fans report from their threshold, dashed)" });
}

async function refreshStats() {
  try { showStats(await getJson("/api/stats")); } catch (e) {
    document.getElementById("host-line").textContent = "host not answering";
  }
}

document.getElementById("token-form").addEventListener("submit", ev => {
  ev.preventDefault();
  token = document.getElementById("token-input").value.trim();
  sessionStorage.setItem("corvane-token", token);
  document.getElementById("token-form").hidden = true;
  if (socket) socket.close();
});

document.getElementById("hold-form").addEventListener("submit", ev => {
  ev.preventDefault();
  const [device, output] = document.getElementById("hold-monitor").value.split(":").map(Number);
  sendHold(device, output, Number(document.getElementById("hold-camera").value), 10);
});

// For tests and measurements: the tiles' state and the feed as shown.
window.corvaneLive = {
  tiles: () => [...tiles.values()].map(t => t.state()),
  feed: () => feed,
  sendRelay, sendHold,
};

connect();
refreshStats();
refreshMonitors();
setInterval(refreshStats, 1000);
setInterval(refreshCharts, 2000);
setInterval(refreshMonitors, 2000);
setTimeout(refreshCharts, 300);
