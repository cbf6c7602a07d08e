#!/usr/bin/env node
// A sky preset in the page through the real bridge (six 512 × 512 faces drawn, converted and
// stored by kestrel_cmd_host), beside its floor measured in the same run: the six save_dds_rgba
// calls alone, through the same bridge, with pixels made beforehand.
//
//   node bench/page_sky.mjs [path/to/kestrel_cmd_host]     (or KESTREL_CMD_HOST)
//
// Prints one JSON object on stdout: {"figures":[{"name", "ours_ms", "baseline_ms"}]} with the
// median of the runs; progress goes to stderr.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

if (process.argv[2]) process.env.KESTREL_CMD_HOST = path.resolve(process.argv[2]);
const { CMD_HOST, CommandHost, launchBrowser, openPage, sandboxEnv, startServer } = await import('../tests/e2e/rig.mjs');
const { median } = await import('./support.mjs');

const RUNS = Number(process.env.KESTREL_BENCH_RUNS || 5);
if (!fs.existsSync(CMD_HOST)) {
  console.error(`kestrel_cmd_host not found at ${CMD_HOST}`);
  process.exit(2);
}

const sandbox = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrel-bench-sky-'));
const cmdHost = new CommandHost(CMD_HOST, sandboxEnv(sandbox, path.join(sandbox, 'Roaming'), path.join(sandbox, 'Local')));
const server = await startServer();
const browser = await launchBrowser();

try {
  const { page } = await openPage(browser, server.url, { host: (cmd, args) => cmdHost.call(cmd, args) });
  await page.waitForFunction(() => document.getElementById('data-dir').textContent !== '—', null, { timeout: 60000 });
  // The Mods screen's module loads on its first visit.
  await page.click('#tab-mods');
  await page.waitForFunction(() => document.querySelectorAll('#mod-tiles .mod-tile').length === 6, null, { timeout: 60000 });
  await page.click('#mod-tiles [data-category="Skyboxes"] .mod-foot button');
  await page.waitForFunction(() => document.getElementById('mod-studio-dialog').open, null, { timeout: 60000 });

  // One press of a preset button until its "ready" toast.
  const preset = () => page.evaluate(() => new Promise((resolve) => {
    const stack = document.getElementById('toast-stack');
    const started = performance.now();
    const watch = new MutationObserver((records) => {
      const done = records.some((r) => Array.from(r.addedNodes).some((n) => n.textContent === 'Crimson Eclipse skybox ready (6 faces)'));
      if (!done) return;
      watch.disconnect();
      resolve(performance.now() - started);
    });
    watch.observe(stack, { childList: true });
    document.querySelector('#mod-studio-dialog .ms-preset[data-preset="crimson"]').click();
  }), null);

  // The floor's payloads: six faces' worth of pixels and a 96 × 96 PNG, made before timing.
  await page.evaluate(() => {
    const face = document.createElement('canvas');
    face.width = 512;
    face.height = 512;
    const ctx = face.getContext('2d');
    const slices = (bytes) => {
      const parts = [];
      for (let at = 0; at < bytes.length; at += 32768) parts.push(String.fromCharCode.apply(null, bytes.subarray(at, at + 32768)));
      return btoa(parts.join(''));
    };
    window.__floor = ['#06050a', '#230b14', '#7a1226', '#ff2e46', '#0e1a36', '#1b305c'].map((colour, i) => {
      const fade = ctx.createLinearGradient(0, 0, 0, 512);
      fade.addColorStop(0, '#06050a');
      fade.addColorStop(1, colour);
      ctx.fillStyle = fade;
      ctx.fillRect(0, 0, 512, 512);
      const preview = document.createElement('canvas');
      preview.width = 96;
      preview.height = 96;
      preview.getContext('2d').drawImage(face, 0, 0, 96, 96);
      return {
        relPath: `floor_${i}.tex`,
        rgbaBase64: slices(ctx.getImageData(0, 0, 512, 512).data),
        previewPngBase64: preview.toDataURL('image/png').split(',')[1],
      };
    });
  });
  const floor = () => page.evaluate(async () => {
    const started = performance.now();
    for (const face of window.__floor) {
      await window.kestrelHost.core.invoke('save_dds_rgba', { category: 'Skyboxes', width: 512, height: 512, ...face });
    }
    return performance.now() - started;
  });

  // One warm-up of each, then alternate so both see the same machine.
  await preset();
  await floor();
  const ours = [];
  const baseline = [];
  for (let i = 0; i < RUNS; i += 1) {
    ours.push(await preset());
    baseline.push(await floor());
    console.error(`run ${i + 1}: preset ${ours[i].toFixed(1)} ms, six bare calls ${baseline[i].toFixed(1)} ms`);
  }
  const figure = { name: 'sky_preset_six_faces', ours_ms: Number(median(ours).toFixed(2)), baseline_ms: Number(median(baseline).toFixed(2)) };
  process.stdout.write(`${JSON.stringify({ figures: [figure] })}\n`);
  await page.close();
} finally {
  await browser.close();
  await server.close();
  await cmdHost.close();
  fs.rmSync(sandbox, { recursive: true, force: true });
}
