// One keystroke in the flag editor holding a 5,000-flag profile, in Chromium: the page's input
// handling (validation, highlight, gutter) with the style and layout it causes, beside the floor
// measured on the same texts in the same run: JSON.parse + JSON.stringify.
//
// Prints {"figures":[{"name", "ours_ms", "baseline_ms", "note"}]} on stdout (medians). Exits 1 when
// an input event re-highlights more than once. Paths come from the environment, as for the
// browser tests: KESTREL_CHROMIUM, KESTREL_UI_DIR.
import { fakeHost, launchBrowser, openPage, startServer } from '../tests/e2e/rig.mjs';

const FLAGS = 5000;
const WARMUP = 10;
const RUNS = 60;

// Flag names and values of the kinds people share: booleans, numbers and strings.
function bigProfile() {
  const kinds = ['FFlag', 'DFFlag', 'FInt', 'DFInt', 'FString'];
  const flags = {};
  for (let i = 0; i < FLAGS; i++) {
    const kind = kinds[i % kinds.length];
    const name = `${kind}BenchRenderPipelineSetting${String(i).padStart(4, '0')}`;
    if (kind.endsWith('Flag')) flags[name] = i % 3 !== 0;
    else if (kind.endsWith('Int')) flags[name] = (i * 37) % 100000;
    else flags[name] = `value-${i}`;
  }
  return { id: 'bench', name: 'Bench', tag: 'CUSTOM', description: '', flags, updatedAt: 1 };
}

const median = (values) => {
  const sorted = values.slice().sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const server = await startServer();
const browser = await launchBrowser();
let exitCode = 0;
try {
  const host = fakeHost({
    load_app_settings: { selectedPackId: 'bench' },
    save_app_settings: (args) => args.settings,
    scan_roblox_installs: [],
    get_system_status: { dataDir: '/bench' },
    get_roblox_activity: { running: false, inGame: false, deniedFlags: [] },
    get_dlss5_status: { runtimeReady: false, active: false },
    list_flag_packs: [bigProfile()],
    list_mods: [],
    list_backups: [],
  });
  const { page, problems } = await openPage(browser, server.url, { host });
  await page.waitForFunction(() => document.getElementById('data-dir').textContent === '/bench', null, { timeout: 60000 });
  await page.click('#tab-packs');
  await page.waitForFunction(() => !document.getElementById('page-packs').hidden);
  await page.focus('#code-editor');

  const samples = await page.evaluate(async ({ warmup, runs }) => {
    const editor = document.getElementById('code-editor');
    const highlight = document.getElementById('code-highlight');
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const base = editor.value;
    // Type into a line in the middle, with the viewport there, as someone editing the profile would.
    const middle = base.indexOf('\n', base.length >> 1);
    editor.scrollTop = editor.scrollHeight / 2 - editor.clientHeight / 2;
    await frame();

    const observer = new MutationObserver(() => {});
    observer.observe(highlight, { childList: true });
    const ours = [];
    const floor = [];
    let extraHighlights = 0;
    for (let i = 0; i < warmup + runs; i++) {
      // A digit typed into the middle line, a different one each time, so that every run is a
      // real change and the profile reads as unsaved throughout, as while typing.
      const text = `${base.slice(0, middle - 1)}${i % 10}${base.slice(middle - 1)}`;
      const top = editor.scrollTop;
      editor.value = text;
      editor.scrollTop = top;
      editor.setSelectionRange(middle, middle);
      void editor.getBoundingClientRect().height; // the text area's own layout is not ours
      observer.takeRecords();

      let t = performance.now();
      editor.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: '1' }));
      void highlight.getBoundingClientRect().height; // the style and layout our changes cause
      const took = performance.now() - t;
      extraHighlights += Math.max(0, observer.takeRecords().length - 1);

      t = performance.now();
      const copy = JSON.stringify(JSON.parse(text));
      const floorTook = performance.now() - t;
      if (!copy) throw new Error('empty copy');

      if (i >= warmup) {
        ours.push(took);
        floor.push(floorTook);
      }
      if (i % 10 === 9) await frame(); // let the page paint now and then, as between keystrokes
    }
    observer.disconnect();
    return { ours, floor, extraHighlights, bytes: base.length, lines: base.split('\n').length };
  }, { warmup: WARMUP, runs: RUNS });

  if (problems.length) throw new Error(`page problems: ${problems.join('; ')}`);
  if (samples.extraHighlights) {
    process.stderr.write(`page_editor: ${samples.extraHighlights} input events re-highlighted more than once\n`);
    exitCode = 1;
  }
  const figure = {
    name: 'editor_keystroke_5000_flags',
    ours_ms: Number(median(samples.ours).toFixed(3)),
    baseline_ms: Number(median(samples.floor).toFixed(3)),
    note: `${FLAGS} flags, ${samples.lines} lines, ${Math.round(samples.bytes / 1024)} KiB; median of ${RUNS}; `
      + `${samples.extraHighlights ? 'MORE than one' : 'one'} re-highlight per input event`,
  };
  process.stdout.write(`${JSON.stringify({ figures: [figure] })}\n`);
} catch (error) {
  process.stderr.write(`page_editor: ${error.stack || error}\n`);
  exitCode = 1;
} finally {
  await browser.close();
  await server.close();
}
process.exit(exitCode);
