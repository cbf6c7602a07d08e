// What the page benchmarks share (not a benchmark itself: compare.py runs bench/page_*.mjs).
import path from 'node:path';

export const median = (values) => {
  const sorted = values.slice().sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// The environment of a kestrel_cmd_host kept inside `sandbox`: its data folder under `roaming`,
// game folders under `local`, no file dialog answers, and lookups sent to a closed loopback port,
// never to the real services.
export function sandboxEnv(sandbox, roaming, local) {
  return {
    APPDATA: roaming,
    LOCALAPPDATA: local,
    XDG_DATA_HOME: path.join(sandbox, 'xdg'),
    ProgramFiles: path.join(sandbox, 'pf'),
    'ProgramFiles(x86)': path.join(sandbox, 'pf86'),
    WINEPREFIX: path.join(sandbox, 'wine'),
    KESTREL_TEST_PICKS: '[]',
    KESTREL_TEST_GEO_HOST: '127.0.0.1:9',
    KESTREL_TEST_GAMES_HOST: '127.0.0.1:9',
  };
}
