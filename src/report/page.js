/* The script of every report page, inlined at its end by the build
   (src/report/embed.cmake leaves this comment out): it draws each chart
   from the page's data element (SVG lines and stacked areas, canvas heat
   maps) with hover values, and marks the page ready. Plain ES2017 and
   standard DOM, SVG and canvas calls, so current Chromium and Firefox both
   run it; nothing is fetched. */
(function () {
  'use strict';
  var NS = 'http://www.w3.org/2000/svg';
  var D = JSON.parse(document.getElementById('pelk-data').textContent);
  var T = D.t, T2 = D.t2 || null, N = T.length;
  var PALETTE = ['#2f6fb3', '#d9822b', '#3a9d5d', '#c23b3b', '#7b5fb5', '#8c6d46', '#d16aa8', '#6c7a89', '#b5b52a', '#2aa7b5',
                 '#1d4f85', '#a85d14', '#23693c', '#8a2222', '#523c82', '#5e4a2f'];
  var MON = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  var zone = D.utc ? ' UTC' : '';
  function two(n) { return (n < 10 ? '0' : '') + n; }
  function clock(s) { var d = new Date(s * 1000); return two(d.getUTCHours()) + ':' + two(d.getUTCMinutes()) + ':' + two(d.getUTCSeconds()); }
  function day(s) { var d = new Date(s * 1000); return d.getUTCDate() + ' ' + MON[d.getUTCMonth()] + ' ' + d.getUTCFullYear(); }
  function when(V, i) {
    var t = day(V.T[i]) + ' ' + clock(V.T[i]);
    if (V.T2 && V.T2[i] !== V.T[i]) t += ' – ' + clock(V.T2[i]);
    return t + zone;
  }
  // The points a chart of width px draws: the page's points, or, when they
  // are more than the pixels, buckets of them with the mean of their means
  // and the largest of their maxima.
  function view(c, px) {
    var want = Math.max(1, Math.floor(px));
    if (N <= want) return { T: T, T2: T2, N: N, series: c.series };
    var starts = [], vT = [], vT2 = [];
    for (var b = 0; b < want; b++) starts.push(Math.floor(b * N / want));
    for (var b2 = 0; b2 < want; b2++) {
      var last = (b2 + 1 < want ? starts[b2 + 1] : N) - 1;
      vT.push(T[starts[b2]]);
      vT2.push(T2 ? T2[last] : T[last]);
    }
    var series = c.series.map(function (s) {
      var mean = [], max = [];
      for (var b3 = 0; b3 < want; b3++) {
        var to = b3 + 1 < want ? starts[b3 + 1] : N, sum = 0, count = 0, top = null;
        for (var i = starts[b3]; i < to; i++) {
          var v = s.mean[i], m = s.max ? s.max[i] : v;
          if (v !== null) { sum += v; count++; }
          if (m !== null && (top === null || m > top)) top = m;
        }
        mean.push(count ? sum / count : null);
        max.push(top);
      }
      return { name: s.name, mean: mean, max: max };
    });
    return { T: vT, T2: vT2, N: want, series: series };
  }
  function num(v) {
    if (v === null || v === undefined || isNaN(v)) return '–';
    var a = Math.abs(v);
    if (a >= 1e6) return (v / 1e6).toFixed(2) + 'M';
    if (a >= 1000) return v.toFixed(0);
    if (a >= 10) return v.toFixed(1);
    return v.toFixed(2);
  }
  function tick(v, step) {
    var d = step >= 1 ? 0 : Math.min(4, Math.ceil(-Math.log10(step)));
    return v >= 1e6 ? (v / 1e6).toFixed(step >= 1e6 ? 0 : 1) + 'M' : v.toFixed(d);
  }
  function el(name, attrs, parent) {
    var e = document.createElementNS(NS, name);
    for (var k in attrs) e.setAttribute(k, attrs[k]);
    if (parent) parent.appendChild(e);
    return e;
  }
  function niceStep(range, count) {
    var raw = range / Math.max(1, count), p = Math.pow(10, Math.floor(Math.log10(raw))), f = raw / p;
    return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * p;
  }
  function timeTicks(t0, t1, px) {
    var span = Math.max(1, t1 - t0), want = Math.max(2, Math.floor(px / 110));
    var steps = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800, 604800];
    var step = steps[steps.length - 1];
    for (var k = 0; k < steps.length; k++) if (span / steps[k] <= want) { step = steps[k]; break; }
    var out = [], first = Math.ceil(t0 / step) * step;
    for (var t = first; t <= t1 && out.length < 40; t += step) out.push(t);
    return { ticks: out, step: step };
  }
  function tickLabel(t, step, t0, t1) {
    if (step >= 86400) return day(t);
    var c = clock(t).slice(0, step < 60 ? 8 : 5);
    return (t1 - t0 > 86400 && t % 86400 === 0) ? day(t) : c;
  }
  function lastTime(V) { return V.T2 ? V.T2[V.N - 1] : V.T[V.N - 1]; }
  function xAxis(svg, x, left, top, width, from, V) {
    var t0 = from === undefined ? V.T[0] : from, t1 = lastTime(V), tt = timeTicks(t0, t1, width);
    var g = el('g', { 'class': 'axis' }, svg);
    el('line', { x1: left, x2: left + width, y1: top, y2: top }, g);
    tt.ticks.forEach(function (t) {
      var px = x(t);
      el('line', { x1: px, x2: px, y1: top, y2: top + 4 }, g);
      var txt = el('text', { x: px, y: top + 16, 'text-anchor': 'middle' }, g);
      txt.textContent = tickLabel(t, tt.step, t0, t1);
    });
  }
  function nearest(V, t) {
    var lo = 0, hi = V.N - 1;
    while (lo < hi) { var mid = (lo + hi) >> 1; if (V.T[mid] < t) lo = mid + 1; else hi = mid; }
    if (lo > 0 && Math.abs(V.T[lo - 1] - t) < Math.abs(V.T[lo] - t)) lo--;
    return lo;
  }
  function legend(box, c) {
    var lg = document.createElement('div');
    lg.className = 'legend';
    c.series.forEach(function (s, k) {
      var sp = document.createElement('span');
      sp.style.setProperty('--c', PALETTE[k % PALETTE.length]);
      sp.textContent = s.name;
      lg.appendChild(sp);
    });
    box.appendChild(lg);
  }
  function tip(box) {
    var d = document.createElement('div');
    d.className = 'tip';
    box.appendChild(d);
    return d;
  }
  function place(tipEl, box, mx, my) {
    tipEl.style.display = 'block';
    var w = tipEl.offsetWidth, bw = box.clientWidth;
    tipEl.style.left = Math.max(0, Math.min(bw - w, mx + 14)) + 'px';
    tipEl.style.top = Math.max(0, my - 10) + 'px';
  }

  function lineChart(box, c) {
    var W = Math.max(320, box.clientWidth || 900), H = 230, L = 58, R = 12, TOP = 8, B = 26;
    var pw = W - L - R, ph = H - TOP - B, stack = c.kind === 'stack';
    var V = view(c, pw), T = V.T, T2 = V.T2, N = V.N, series = V.series;
    var t0 = T[0], t1 = lastTime(V), span = Math.max(1, t1 - t0);
    var x = function (t) { return L + (N === 1 ? pw / 2 : (t - t0) / span * pw); };
    var xs = new Array(N);
    for (var i = 0; i < N; i++) xs[i] = x(T2 ? (T[i] + T2[i]) / 2 : T[i]);
    var top = 0, layers = [];
    if (stack) {
      var acc = new Array(N).fill(0);
      series.forEach(function (s) {
        var lo = acc.slice(), hi = new Array(N);
        for (var i = 0; i < N; i++) { var v = s.mean[i]; hi[i] = lo[i] + (v === null ? 0 : v); }
        acc = hi; layers.push({ lo: lo, hi: hi });
        for (var i2 = 0; i2 < N; i2++) top = Math.max(top, hi[i2]);
      });
    } else {
      series.forEach(function (s) {
        var arr = s.max || s.mean;
        for (var i = 0; i < N; i++) if (arr[i] !== null && arr[i] > top) top = arr[i];
      });
    }
    var ymax = c.ymax > 0 ? Math.max(c.ymax, stack ? 0 : top) : (top > 0 ? top * 1.05 : 1);
    var step = niceStep(ymax, 4);
    ymax = Math.ceil(ymax / step - 1e-9) * step;
    var y = function (v) { return TOP + ph - v / ymax * ph; };
    var svg = el('svg', { width: W, height: H, viewBox: '0 0 ' + W + ' ' + H, role: 'img' });
    var ga = el('g', { 'class': 'axis' }, svg);
    for (var v = 0; v <= ymax + step / 2; v += step) {
      el('line', { x1: L, x2: L + pw, y1: y(v), y2: y(v), 'stroke-dasharray': v ? '2 3' : '' }, ga);
      var tx = el('text', { x: L - 6, y: y(v) + 4, 'text-anchor': 'end' }, ga);
      tx.textContent = tick(v, step);
    }
    xAxis(svg, x, L, TOP + ph, pw, undefined, V);
    function path(vals, close) {
      var d = '', pen = false;
      for (var i = 0; i < N; i++) {
        var v = vals[i];
        if (v === null || v === undefined) { pen = false; continue; }
        d += (pen ? 'L' : 'M') + xs[i].toFixed(1) + ' ' + y(Math.min(v, ymax)).toFixed(1);
        pen = true;
      }
      if (N === 1 && d) d += 'h1';
      return d;
    }
    series.forEach(function (s, k) {
      var col = PALETTE[k % PALETTE.length];
      if (stack) {
        var ly = layers[k], d = '';
        for (var i = 0; i < N; i++) d += (i ? 'L' : 'M') + xs[i].toFixed(1) + ' ' + y(ly.hi[i]).toFixed(1);
        for (var j = N - 1; j >= 0; j--) d += 'L' + xs[j].toFixed(1) + ' ' + y(ly.lo[j]).toFixed(1);
        el('path', { d: d + 'Z', fill: col, 'fill-opacity': 0.75, stroke: col, 'stroke-width': 1 }, svg);
      } else {
        if (s.max) el('path', { d: path(s.max), fill: 'none', stroke: col, 'stroke-opacity': 0.35, 'stroke-width': 1 }, svg);
        el('path', { d: path(s.mean), fill: 'none', stroke: col, 'stroke-width': 1.6, 'stroke-linejoin': 'round' }, svg);
      }
    });
    var guide = el('line', { x1: 0, x2: 0, y1: TOP, y2: TOP + ph, stroke: '#1d232b', 'stroke-opacity': 0.4, visibility: 'hidden' }, svg);
    var hit = el('rect', { x: L, y: TOP, width: pw, height: ph, fill: 'transparent', 'class': 'hit' }, svg);
    box.appendChild(svg);
    legend(box, c);
    var tp = tip(box);
    function show(ev) {
      var r = svg.getBoundingClientRect(), mx = ev.clientX - r.left;
      var t = t0 + (mx - L) / pw * span, i = nearest(V, t);
      guide.setAttribute('x1', xs[i]); guide.setAttribute('x2', xs[i]); guide.setAttribute('visibility', 'visible');
      var h = '<b>' + when(V, i) + '</b>';
      series.forEach(function (s, k) {
        h += '<br><i style="background:' + PALETTE[k % PALETTE.length] + '"></i>' + esc(s.name) + ': ' + num(s.mean[i]) +
             (s.max && num(s.max[i]) !== num(s.mean[i]) ? ' (max ' + num(s.max[i]) + ')' : '') + (c.unit ? ' ' + esc(c.unit) : '');
      });
      tp.innerHTML = h;
      place(tp, box, mx, ev.clientY - r.top);
    }
    hit.addEventListener('mousemove', show);
    hit.addEventListener('mouseleave', function () { tp.style.display = 'none'; guide.setAttribute('visibility', 'hidden'); });
  }

  function heat(v, vmax) {
    // White through yellow and orange to dark red.
    var f = Math.max(0, Math.min(1, v / vmax));
    var stops = [[247, 249, 252], [255, 224, 130], [245, 140, 50], [200, 40, 30], [110, 10, 20]];
    var p = f * (stops.length - 1), k = Math.min(stops.length - 2, Math.floor(p)), u = p - k, a = stops[k], b = stops[k + 1];
    return 'rgb(' + Math.round(a[0] + (b[0] - a[0]) * u) + ',' + Math.round(a[1] + (b[1] - a[1]) * u) + ',' + Math.round(a[2] + (b[2] - a[2]) * u) + ')';
  }
  function heatChart(box, c) {
    var rows = c.series.length, W = Math.max(320, box.clientWidth || 900), L = 64, R = 12;
    var rh = Math.max(2, Math.min(14, Math.floor(560 / rows))), pw = W - L - R, ph = rows * rh;
    var V = view(c, pw), T = V.T, T2 = V.T2, N = V.N, series = V.series;
    // Each snapshot's figures cover the interval that ends at its time:
    // cell i runs from the snapshot before it to its own time.
    var t1 = lastTime(V), d = N > 1 ? (t1 - T[0]) / (N - 1) : 1, t0 = T[0] - Math.max(1, d), span = Math.max(1, t1 - t0);
    var vmax = c.ymax > 0 ? c.ymax : 1;
    var x = function (t) { return L + (t - t0) / span * pw; };
    var edge = new Array(N + 1);
    edge[0] = 0;
    for (var e = 0; e < N; e++) edge[e + 1] = x(T2 ? T2[e] : T[e]) - L;
    var wrap = document.createElement('div');
    wrap.style.position = 'relative';
    var cv = document.createElement('canvas'), dpr = window.devicePixelRatio || 1;
    cv.width = Math.round(pw * dpr); cv.height = Math.round(ph * dpr);
    cv.style.width = pw + 'px'; cv.style.height = ph + 'px'; cv.style.marginLeft = L + 'px';
    var g = cv.getContext('2d');
    g.scale(dpr, dpr);
    for (var r = 0; r < rows; r++) {
      var vals = series[r].max || series[r].mean;
      for (var i = 0; i < N; i++) {
        var v = vals[i];
        g.fillStyle = v === null ? '#e4e7eb' : heat(v, vmax);
        g.fillRect(Math.floor(edge[i]), r * rh, Math.ceil(edge[i + 1] - edge[i]) + 1, rh);
      }
    }
    wrap.appendChild(cv);
    var svg = el('svg', { width: W, height: ph + 26, viewBox: '0 0 ' + W + ' ' + (ph + 26) });
    svg.style.position = 'absolute'; svg.style.left = '0'; svg.style.top = '0';
    var ga = el('g', { 'class': 'axis' }, svg);
    var every = Math.max(1, Math.ceil(11 / rh));
    for (var r2 = 0; r2 < rows; r2 += every) {
      var tx = el('text', { x: L - 6, y: r2 * rh + Math.min(rh, 11) / 2 + 4, 'text-anchor': 'end' }, ga);
      tx.textContent = series[r2].name;
    }
    xAxis(svg, x, L, ph, pw, t0, V);
    wrap.appendChild(svg);
    wrap.style.height = (ph + 26) + 'px';
    box.appendChild(wrap);
    var sc = document.createElement('div');
    sc.className = 'legend';
    [0, 0.25, 0.5, 0.75, 1].forEach(function (f) {
      var sp = document.createElement('span');
      sp.style.setProperty('--c', heat(f * vmax, vmax));
      sp.textContent = tick(f * vmax, vmax / 4) + (c.unit ? ' ' + c.unit : '');
      sc.appendChild(sp);
    });
    box.appendChild(sc);
    var tp = tip(box);
    cv.addEventListener('mousemove', function (ev) {
      var rc = cv.getBoundingClientRect(), mx = ev.clientX - rc.left, my = ev.clientY - rc.top;
      var i = 0;
      while (i < N - 1 && edge[i + 1] < mx) i++;
      var r = Math.max(0, Math.min(rows - 1, Math.floor(my / rh)));
      var s = series[r];
      tp.innerHTML = '<b>' + esc(s.name) + '</b> ' + when(V, i) + '<br>' + num(s.mean[i]) + (c.unit ? ' ' + esc(c.unit) : '') +
                     (s.max && num(s.max[i]) !== num(s.mean[i]) ? ' (max ' + num(s.max[i]) + ')' : '');
      place(tp, box, mx + L, my);
    });
    cv.addEventListener('mouseleave', function () { tp.style.display = 'none'; });
  }
  function esc(s) { return String(s).replace(/[&<>"]/g, function (ch) { return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[ch]; }); }

  var drawn = 0;
  D.charts.forEach(function (c) {
    var sec = document.getElementById('chart-' + c.id);
    if (!sec) return;
    var box = sec.querySelector('.plot');
    if (!N) { box.textContent = 'No snapshots.'; return; }
    if (c.kind === 'heat') heatChart(box, c); else lineChart(box, c);
    sec.setAttribute('data-rendered', '1');
    drawn++;
  });
  // "#hover-check" after the page's address moves the pointer to the middle
  // of every chart and notes what its hover box says: a self-check of the
  // hover values that a headless browser (or a person) can read back.
  if (location.hash === '#hover-check') {
    D.charts.forEach(function (c) {
      var sec = document.getElementById('chart-' + c.id);
      var target = sec && sec.querySelector('rect.hit, canvas');
      if (!target) return;
      var r = target.getBoundingClientRect();
      target.dispatchEvent(new MouseEvent('mousemove', { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, bubbles: true }));
      var t = sec.querySelector('.tip');
      sec.setAttribute('data-hover', t ? t.textContent : '');
    });
  }
  document.body.setAttribute('data-charts-drawn', String(drawn));
  document.body.setAttribute('data-ready-ms', String(Math.round(performance.now())));
  document.body.setAttribute('data-ready', '1');
})();
