/* The script of every report page, inlined at its end by the build
   (src/report/embed.cmake leaves this comment out): it draws each chart
   from the page's data element (SVG lines and stacked areas, heat maps as
   an image in an SVG) with hover values, orders heat-map rows, sorts the
   tables by any column, draws again when the window's width changes, and
   marks the page ready. Every chart is an SVG with a view box, so a printed
   page scales it to the paper's width. Plain ES2017 and standard DOM, SVG
   and canvas calls, so current Chromium and Firefox both run it; nothing is
   fetched. */
(function () {
  'use strict';
  var NS = 'http://www.w3.org/2000/svg';
  var D = JSON.parse(document.getElementById('pelk-data').textContent);
  var T = D.t, T2 = D.t2 || null, N = T.length;
  // The zone: [from, offset east of UTC, name], from the first snapshot on.
  var Z = D.zone.length ? D.zone : [[0, 0, '']];
  var PALETTE = ['#2f6fb3', '#d9822b', '#3a9d5d', '#c23b3b', '#7b5fb5', '#8c6d46', '#d16aa8', '#6c7a89', '#b5b52a', '#2aa7b5',
                 '#1d4f85', '#a85d14', '#23693c', '#8a2222', '#523c82', '#5e4a2f'];
  var MON = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  function two(n) { return (n < 10 ? '0' : '') + n; }
  function zoneAt(s) {
    var k = 0;
    while (k + 1 < Z.length && Z[k + 1][0] <= s) k++;
    return Z[k];
  }
  // Epoch seconds on the zone's clock.
  function local(s) { return new Date((s + zoneAt(s)[1]) * 1000); }
  function clock(s) { var d = local(s); return two(d.getUTCHours()) + ':' + two(d.getUTCMinutes()) + ':' + two(d.getUTCSeconds()); }
  function day(s) { var d = local(s); return d.getUTCDate() + ' ' + MON[d.getUTCMonth()] + ' ' + d.getUTCFullYear(); }
  function named(s) { var n = zoneAt(s)[2]; return n ? ' ' + n : ''; }
  // "27 Oct 2024 02:30:00 CEST", or a bucket's span "… 02:30:00 – 02:45:00 CEST".
  function when(V, i) {
    var a = V.T[i], b = V.T2 ? V.T2[i] : a, t = day(a) + ' ' + clock(a);
    if (b === a) return t + named(a);
    return t + (named(a) !== named(b) ? named(a) : '') + ' – ' + clock(b) + named(b);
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
  // An SVG of w by h that a narrower box (a printed page) shrinks whole.
  function svgBox(w, h) {
    var svg = el('svg', { width: w, height: h, viewBox: '0 0 ' + w + ' ' + h, role: 'img', preserveAspectRatio: 'xMinYMin meet' });
    svg.style.maxWidth = '100%';
    svg.style.height = 'auto';
    return svg;
  }
  // Where the pointer is in an SVG's own units, however it is scaled.
  function pointer(svg, ev, w, h) {
    var r = svg.getBoundingClientRect();
    return { x: (ev.clientX - r.left) * w / Math.max(1, r.width), y: (ev.clientY - r.top) * h / Math.max(1, r.height),
             px: ev.clientX - r.left, py: ev.clientY - r.top };
  }
  function niceStep(range, count) {
    var raw = range / Math.max(1, count), p = Math.pow(10, Math.floor(Math.log10(raw))), f = raw / p;
    return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * p;
  }
  // Ticks at round times of the zone's clock: within each span of one
  // offset the multiples of the step on that clock, so that the night the
  // clocks go back shows its repeated hour and the line never runs back.
  function timeTicks(t0, t1, px) {
    var span = Math.max(1, t1 - t0), want = Math.max(2, Math.floor(px / 110));
    var steps = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400, 172800, 604800];
    var step = steps[steps.length - 1];
    for (var k = 0; k < steps.length; k++) if (span / steps[k] <= want) { step = steps[k]; break; }
    var out = [];
    for (var z = 0; z < Z.length && out.length < 40; z++) {
      var from = z === 0 ? t0 : Math.max(t0, Z[z][0]), to = z + 1 < Z.length ? Math.min(t1, Z[z + 1][0] - 1) : t1;
      if (from > to) continue;
      var off = Z[z][1];
      for (var l = Math.ceil((from + off) / step) * step; l - off <= to && out.length < 40; l += step) {
        var t = l - off;
        // A tick too close to the one before (where an offset changes) is left out.
        if (out.length && t - out[out.length - 1] < step / 2) continue;
        out.push(t);
      }
    }
    return { ticks: out, step: step };
  }
  function tickLabel(t, step, t0, t1) {
    if (step >= 86400) return day(t);
    var c = clock(t).slice(0, step < 60 ? 8 : 5);
    return (t1 - t0 > 86400 && c.slice(0, 5) === '00:00') ? day(t) : c;
  }
  function lastTime(V) { return V.T2 ? V.T2[V.N - 1] : V.T[V.N - 1]; }
  function xAxis(svg, x, left, top, width, from, V) {
    var t0 = from === undefined ? V.T[0] : from, t1 = lastTime(V), tt = timeTicks(t0, t1, width);
    var g = el('g', { 'class': 'axis' }, svg);
    el('line', { x1: left, x2: left + width, y1: top, y2: top }, g);
    tt.ticks.forEach(function (t) {
      var px = x(t);
      el('line', { x1: px, x2: px, y1: top, y2: top + 4 }, g);
      // A label at the right end ends there, within the chart (and the page).
      var txt = el('text', { x: px, y: top + 16, 'text-anchor': px > left + width - 18 ? 'end' : 'middle' }, g);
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
  function width(box) { return Math.max(320, box.clientWidth || 900); }

  function lineChart(box, c) {
    var W = width(box), H = 230, L = 58, R = 12, TOP = 8, B = 26;
    var pw = W - L - R, ph = H - TOP - B, stack = c.kind === 'stack';
    var V = view(c, pw), T = V.T, T2 = V.T2, N = V.N, series = V.series;
    var t0 = T[0], t1 = lastTime(V), span = Math.max(1, t1 - t0);
    var x = function (t) { return L + (N === 1 ? pw / 2 : (t - t0) / span * pw); };
    var xs = new Array(N);
    for (var i = 0; i < N; i++) xs[i] = x(T2 ? (T[i] + T2[i]) / 2 : T[i]);
    var top = 0, layers = [];
    if (stack) {
      // A point where a layer has no value is a gap in that layer and in
      // the layers above it.
      var acc = new Array(N).fill(0);
      series.forEach(function (s) {
        var lo = acc.slice(), hi = new Array(N);
        for (var i = 0; i < N; i++) {
          var v = s.mean[i];
          hi[i] = lo[i] === null || v === null ? null : lo[i] + v;
          if (hi[i] !== null) top = Math.max(top, hi[i]);
        }
        acc = hi; layers.push({ lo: lo, hi: hi });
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
    var svg = svgBox(W, H);
    var ga = el('g', { 'class': 'axis' }, svg);
    for (var v = 0; v <= ymax + step / 2; v += step) {
      el('line', { x1: L, x2: L + pw, y1: y(v), y2: y(v), 'stroke-dasharray': v ? '2 3' : '' }, ga);
      var tx = el('text', { x: L - 6, y: y(v) + 4, 'text-anchor': 'end' }, ga);
      tx.textContent = tick(v, step);
    }
    xAxis(svg, x, L, TOP + ph, pw, undefined, V);
    function path(vals) {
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
    // A stacked layer: one closed area per run of points that have values.
    function area(ly) {
      var d = '';
      for (var i = 0; i < N; i++) {
        if (ly.hi[i] === null) continue;
        var j = i;
        while (j + 1 < N && ly.hi[j + 1] !== null) j++;
        for (var a = i; a <= j; a++) d += (a === i ? 'M' : 'L') + xs[a].toFixed(1) + ' ' + y(ly.hi[a]).toFixed(1);
        for (var b = j; b >= i; b--) d += 'L' + xs[b].toFixed(1) + ' ' + y(ly.lo[b]).toFixed(1);
        d += 'Z';
        i = j;
      }
      return d;
    }
    series.forEach(function (s, k) {
      var col = PALETTE[k % PALETTE.length];
      if (stack) {
        el('path', { d: area(layers[k]), fill: col, 'fill-opacity': 0.75, stroke: col, 'stroke-width': 1 }, svg);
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
      var p = pointer(svg, ev, W, H);
      var t = t0 + (p.x - L) / pw * span, i = nearest(V, t);
      guide.setAttribute('x1', xs[i]); guide.setAttribute('x2', xs[i]); guide.setAttribute('visibility', 'visible');
      var h = '<b>' + when(V, i) + '</b>';
      series.forEach(function (s, k) {
        h += '<br><i style="background:' + PALETTE[k % PALETTE.length] + '"></i>' + esc(s.name) + ': ' + num(s.mean[i]) +
             (s.max && num(s.max[i]) !== num(s.mean[i]) ? ' (max ' + num(s.max[i]) + ')' : '') + (c.unit ? ' ' + esc(c.unit) : '');
      });
      tp.innerHTML = h;
      place(tp, box, p.px, p.py);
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
  // The order of a heat map's rows: as the file lists them, or by each
  // row's peak or mean, largest first.
  var ORDER = {};
  function rowOrder(c) {
    var how = ORDER[c.id] || 'file', idx = c.series.map(function (s, k) { return k; });
    if (how === 'file') return idx;
    var score = c.series.map(function (s) {
      var arr = how === 'peak' ? (s.max || s.mean) : s.mean, best = null, sum = 0, count = 0;
      for (var i = 0; i < arr.length; i++) {
        var v = arr[i];
        if (v === null) continue;
        if (best === null || v > best) best = v;
        sum += v; count++;
      }
      return how === 'peak' ? (best === null ? -1 : best) : (count ? sum / count : -1);
    });
    return idx.sort(function (a, b) { return score[b] - score[a] || a - b; });
  }
  // The control sits in the chart's heading, beside its title.
  function orderControl(box, c) {
    var head = box.parentNode.querySelector('h2');
    var old = head.querySelector('label.order');
    if (old) old.remove();
    var label = document.createElement('label');
    label.className = 'order';
    label.textContent = 'Rows ';
    var sel = document.createElement('select');
    [['file', 'in file order'], ['peak', 'by peak'], ['mean', 'by mean']].forEach(function (o) {
      var op = document.createElement('option');
      op.value = o[0]; op.textContent = o[1];
      sel.appendChild(op);
    });
    sel.value = ORDER[c.id] || 'file';
    sel.addEventListener('change', function () { ORDER[c.id] = sel.value; drawChart(c); });
    label.appendChild(sel);
    head.appendChild(label);
  }
  function heatChart(box, c) {
    var rows = c.series.length, W = width(box), L = 72, R = 12;
    var rh = Math.max(4, Math.min(14, Math.floor(600 / Math.max(1, rows)))), pw = W - L - R, ph = rows * rh, H = ph + 26;
    var V = view(c, pw), T = V.T, T2 = V.T2, N = V.N, order = rowOrder(c);
    var series = order.map(function (k) { return V.series[k]; });
    // Each snapshot's figures cover the interval that ends at its time:
    // cell i runs from the snapshot before it to its own time.
    var t1 = lastTime(V), d = N > 1 ? (t1 - T[0]) / (N - 1) : 1, t0 = T[0] - Math.max(1, d), span = Math.max(1, t1 - t0);
    var vmax = c.ymax > 0 ? c.ymax : 1;
    var x = function (t) { return L + (t - t0) / span * pw; };
    var edge = new Array(N + 1);
    edge[0] = 0;
    for (var e = 0; e < N; e++) edge[e + 1] = x(T2 ? T2[e] : T[e]) - L;
    // The cells are painted on a canvas and set into the SVG as an image,
    // so that the map scales with its axes (on paper as well).
    // Drawn at the screen's pixels; scaled (on paper) as pixels, not blurred.
    var cv = document.createElement('canvas'), scale = window.devicePixelRatio || 1;
    cv.width = Math.round(pw * scale); cv.height = Math.round(ph * scale);
    var g = cv.getContext('2d');
    g.scale(scale, scale);
    for (var r = 0; r < rows; r++) {
      var vals = series[r].max || series[r].mean;
      for (var i = 0; i < N; i++) {
        var v = vals[i];
        g.fillStyle = v === null ? '#e4e7eb' : heat(v, vmax);
        g.fillRect(Math.floor(edge[i]), r * rh, Math.ceil(edge[i + 1] - edge[i]) + 1, rh);
      }
    }
    orderControl(box, c);
    var svg = svgBox(W, H);
    el('image', { x: L, y: 0, width: pw, height: ph, preserveAspectRatio: 'none', style: 'image-rendering: pixelated',
                  href: cv.toDataURL('image/png') }, svg);
    var ga = el('g', { 'class': 'axis' }, svg);
    var every = Math.max(1, Math.ceil(11 / rh));
    for (var r2 = 0; r2 < rows; r2 += every) {
      var tx = el('text', { x: L - 6, y: r2 * rh + Math.min(rh * every, 11) / 2 + 4, 'text-anchor': 'end' }, ga);
      tx.textContent = series[r2].name;
    }
    xAxis(svg, x, L, ph, pw, t0, V);
    var mark = el('rect', { x: L, y: 0, width: pw, height: rh, fill: 'none', stroke: '#1d232b', 'stroke-width': 1, visibility: 'hidden' }, svg);
    var hit = el('rect', { x: L, y: 0, width: pw, height: ph, fill: 'transparent', 'class': 'hit' }, svg);
    box.appendChild(svg);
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
    hit.addEventListener('mousemove', function (ev) {
      var p = pointer(svg, ev, W, H), mx = p.x - L;
      var i = 0;
      while (i < N - 1 && edge[i + 1] < mx) i++;
      var r = Math.max(0, Math.min(rows - 1, Math.floor(p.y / rh)));
      var s = series[r];
      mark.setAttribute('y', r * rh); mark.setAttribute('visibility', 'visible');
      tp.innerHTML = '<b>' + esc(s.name) + '</b> ' + when(V, i) + '<br>' + num(s.mean[i]) + (c.unit ? ' ' + esc(c.unit) : '') +
                     (s.max && num(s.max[i]) !== num(s.mean[i]) ? ' (max ' + num(s.max[i]) + ')' : '');
      place(tp, box, p.px, p.py);
    });
    hit.addEventListener('mouseleave', function () { tp.style.display = 'none'; mark.setAttribute('visibility', 'hidden'); });
  }
  function esc(s) { return String(s).replace(/[&<>"]/g, function (ch) { return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }[ch]; }); }

  function drawChart(c) {
    var sec = document.getElementById('chart-' + c.id);
    if (!sec) return false;
    var box = sec.querySelector('.plot');
    box.textContent = '';
    if (!N) { box.textContent = 'No snapshots.'; return false; }
    if (c.kind === 'heat') heatChart(box, c); else lineChart(box, c);
    sec.setAttribute('data-rendered', '1');
    return true;
  }
  function drawAll() {
    var drawn = 0;
    D.charts.forEach(function (c) { if (drawChart(c)) drawn++; });
    return drawn;
  }

  // Tables sort by any column: a click on its heading, again for the other
  // way. Columns of numbers sort as numbers, empty cells last.
  function sortable(table) {
    var heads = table.querySelectorAll('thead th');
    heads.forEach(function (th, col) {
      th.tabIndex = 0;
      th.classList.add('sortable');
      function sort() {
        var body = table.tBodies[0], rows = Array.prototype.slice.call(body.rows);
        var down = th.getAttribute('aria-sort') !== 'descending';
        var cell = function (r) { var c = r.cells[col]; return c ? c.textContent : ''; };
        var numeric = rows.every(function (r) { var t = cell(r); return t === '' || !isNaN(Number(t)); });
        rows.sort(function (a, b) {
          var x = cell(a), y = cell(b);
          if (x === '' || y === '') return (x === '') - (y === '');
          var o = numeric ? Number(x) - Number(y) : x.localeCompare(y);
          return down ? -o : o;
        });
        heads.forEach(function (h) { h.removeAttribute('aria-sort'); });
        th.setAttribute('aria-sort', down ? 'descending' : 'ascending');
        rows.forEach(function (r) { body.appendChild(r); });
      }
      th.addEventListener('click', sort);
      th.addEventListener('keydown', function (ev) { if (ev.key === 'Enter' || ev.key === ' ') { ev.preventDefault(); sort(); } });
    });
  }
  document.querySelectorAll('table.data').forEach(sortable);

  var drawn = drawAll();
  // A window of another width gets its charts drawn again for it (a
  // printed page scales the SVGs; see the print rules of the style sheet).
  var lastWidth = window.innerWidth, pending = 0;
  window.addEventListener('resize', function () {
    if (window.innerWidth === lastWidth) return;
    lastWidth = window.innerWidth;
    clearTimeout(pending);
    pending = setTimeout(drawAll, 150);
  });
  // "#hover-check" after the page's address moves the pointer to the middle
  // of every chart and notes what its hover box says: a self-check of the
  // hover values that a headless browser (or a person) can read back.
  if (location.hash === '#hover-check') {
    D.charts.forEach(function (c) {
      var sec = document.getElementById('chart-' + c.id);
      var target = sec && sec.querySelector('rect.hit');
      if (!target) return;
      var r = target.getBoundingClientRect();
      target.dispatchEvent(new MouseEvent('mousemove', { clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, bubbles: true }));
      var t = sec.querySelector('.tip');
      sec.setAttribute('data-hover', t ? t.textContent : '');
    });
  }
  // "#sort-check" sorts every table by each of its columns in turn and notes
  // the first cell of each column sorted (data-sorted, "|" between
  // columns), and orders every heat map by peak and notes its first row
  // (data-first-row): a self-check of the sorting, as the hover check is.
  if (location.hash === '#sort-check') {
    document.querySelectorAll('table.data').forEach(function (table) {
      var firsts = [];
      table.querySelectorAll('thead th').forEach(function (th, col) {
        th.click();
        var row = table.tBodies[0].rows[0];
        firsts.push(row && row.cells[col] ? row.cells[col].textContent : '');
      });
      table.setAttribute('data-sorted', firsts.join('|'));
    });
    D.charts.forEach(function (c) {
      var sec = document.getElementById('chart-' + c.id), sel = sec && sec.querySelector('label.order select');
      if (!sel) return;
      sel.value = 'peak';
      sel.dispatchEvent(new Event('change'));
      var first = sec.querySelector('g.axis text');
      sec.setAttribute('data-first-row', first ? first.textContent : '');
    });
  }
  document.body.setAttribute('data-charts-drawn', String(drawn));
  document.body.setAttribute('data-ready-ms', String(Math.round(performance.now())));
  document.body.setAttribute('data-ready', '1');
})();
