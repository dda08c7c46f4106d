// Small line charts in plain SVG: a few series over the last minutes.
"use strict";

const Charts = (() => {
  const NS = "http://www.w3.org/2000/svg";
  const palette = ["#4aa3df", "#f0a020", "#3cb371", "#e04848", "#b07fe0", "#e0d040", "#50d0c0",
    "#e07fb0", "#8fa0ff", "#a0c050", "#ff8060", "#c0c0c0", "#6080a0", "#d09050"];

  function el(name, attrs, parent) {
    const e = document.createElementNS(NS, name);
    for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
    if (parent) parent.appendChild(e);
    return e;
  }

  // series: [{label, points: [[t, value|null], ...]}]; lines: [{value, label}]
  // drawn dashed. The x axis spans the points' times, the y axis 0 to the
  // largest value (or yMin..yMax when given).
  function draw(container, series, options = {}) {
    const width = 600, height = 150, left = 34, right = 6, top = 8, bottom = 18;
    container.textContent = "";
    const svg = el("svg", { viewBox: `0 0 ${width} ${height}`, preserveAspectRatio: "none", role: "img" }, container);
    if (options.title) el("title", {}, svg).textContent = options.title;
    let tMin = Infinity, tMax = -Infinity, yMax = options.yMax ?? 0, yMin = options.yMin ?? 0;
    for (const s of series) for (const [t, v] of s.points) {
      tMin = Math.min(tMin, t); tMax = Math.max(tMax, t);
      if (v != null) { yMax = Math.max(yMax, v); yMin = Math.min(yMin, v); }
    }
    for (const l of options.lines || []) { yMax = Math.max(yMax, l.value); yMin = Math.min(yMin, l.value); }
    if (!isFinite(tMin)) {
      const t = el("text", { x: width / 2, y: height / 2, "text-anchor": "middle", fill: "#9aa3ad", "font-size": 13 }, svg);
      t.textContent = options.empty || "no data yet";
      return;
    }
    if (tMax === tMin) tMax = tMin + 1;
    yMax = yMax <= yMin ? yMin + 1 : yMax * 1.1;
    const x = t => left + (t - tMin) / (tMax - tMin) * (width - left - right);
    const y = v => top + (1 - (v - yMin) / (yMax - yMin)) * (height - top - bottom);
    for (let i = 0; i <= 4; i++) {
      const v = yMin + (yMax - yMin) * i / 4;
      el("line", { x1: left, x2: width - right, y1: y(v), y2: y(v), stroke: "#333a42", "stroke-width": 1 }, svg);
      el("text", { x: left - 4, y: y(v) + 4, "text-anchor": "end", fill: "#9aa3ad", "font-size": 10 }, svg).textContent = v.toFixed(0);
    }
    el("text", { x: left, y: height - 4, fill: "#9aa3ad", "font-size": 10 }, svg).textContent = `${Math.round((tMax - tMin))} s`;
    el("text", { x: width - right, y: height - 4, "text-anchor": "end", fill: "#9aa3ad", "font-size": 10 }, svg).textContent = "now";
    for (const l of options.lines || []) {
      el("line", { x1: left, x2: width - right, y1: y(l.value), y2: y(l.value), stroke: "#e04848",
        "stroke-dasharray": "4 3", "stroke-width": 1 }, svg);
    }
    const legend = document.createElement("div");
    legend.className = "legend";
    series.forEach((s, i) => {
      const colour = palette[i % palette.length];
      let d = "", pen = false;
      for (const [t, v] of s.points) {
        if (v == null) { pen = false; continue; }
        d += `${pen ? "L" : "M"}${x(t).toFixed(1)},${y(v).toFixed(1)}`;
        pen = true;
      }
      if (d) el("path", { d, fill: "none", stroke: colour, "stroke-width": 1.5, "vector-effect": "non-scaling-stroke" }, svg);
      const item = document.createElement("span");
      const swatch = document.createElement("i");
      swatch.style.background = colour;
      item.append(swatch, s.label);
      legend.appendChild(item);
    });
    container.appendChild(legend);
  }

  return { draw };
})();
