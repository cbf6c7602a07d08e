// kestrel_bridge_probe: the real GTK shell with a page of checks instead of the interface.
// The page drives the bridge (answers, errors, tens of MB each way, eight calls at once, a
// call sent while a modal file chooser is open, messages without the window's key, refused
// navigation) and hands its results to the "done" command; the program checks the order in
// which command bodies ran, prints every result and exits non-zero on any failure.
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/registry.hpp"
#include "shell/shell.hpp"

using namespace kestrel;

namespace {

// The policy allows scripts only from the page's own origin and none inline, which is why the
// checks are a separate file. The script tag sits in the head without "defer", so it runs before
// the body is parsed.
constexpr char kIndex[] = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>probe</title>
<meta http-equiv="Content-Security-Policy" content="default-src 'self'; script-src 'self'">
<script src="probe.js"></script></head><body><p>bridge probe</p></body></html>
)html";

constexpr char kProbe[] = R"js('use strict';
// Runs before the document is parsed: the host must already be there.
const hostAtStart = typeof window.kestrelHost === 'object' && window.kestrelHost !== null &&
  typeof window.kestrelHost.core.invoke === 'function';
(async function () {
  const results = [];
  const check = (name, ok, detail) => results.push({ name, ok: !!ok, detail: detail === undefined ? '' : String(detail) });
  const host = window.kestrelHost;
  const invoke = (c, a) => host.core.invoke(c, a);
  const rejection = async (p) => { try { return { resolved: await p }; } catch (e) { return { error: e }; } };
  try {
    check('host object injected before page scripts', hostAtStart);
    check('window operations offered', ['minimize', 'toggleMaximize', 'maximize', 'unmaximize', 'close', 'startDragging']
      .every((k) => typeof host.window[k] === 'function'));
    // This window is drawn without a compositor, where a backdrop filter draws nothing.
    check('the window says it draws no backdrop filter', host.traits && host.traits.backdropBlur === false,
      JSON.stringify(host.traits));

    const sent = { text: 'ü "quoted" \\ \u2028 \ud83d\ude00', n: 1.5, list: [1, null, true, { k: [] }] };
    const echo = await invoke('echo', sent);
    check('answer arrives as parsed JSON', JSON.stringify(echo) === JSON.stringify(sent), JSON.stringify(echo));
    // No argument object at all must reach the program as {} (anything else fails to decode).
    check('a call without arguments answers', (await invoke('nothing')) === null);

    const refused = await rejection(invoke('refuse', {}));
    check('error rejects with the string unchanged',
      refused.error === 'Failed saving settings: Permission denied "x" ü' && typeof refused.error === 'string',
      typeof refused.error + ' ' + refused.error);
    const unknown = await rejection(invoke('no_such_command', {}));
    check('unknown command rejects with a string', typeof unknown.error === 'string' && unknown.error.length > 0,
      unknown.error);

    // Tens of MB each way, checked character by character.
    const size = 24 * 1024 * 1024;
    const big = await invoke('big', { size });
    const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
    let intact = typeof big === 'string' && big.length === size;
    for (let i = 0; intact && i < size; i++) if (big.charCodeAt(i) !== alphabet.charCodeAt((i * 7 + (i >> 10)) & 63)) intact = false;
    check('large answer arrives intact', intact, typeof big === 'string' ? big.length : typeof big);
    check('large argument arrives intact', (await invoke('check_big', { data: big })) === true);

    // Eight at once: answered in the order sent (the program checks the order the bodies ran).
    const order = [];
    await Promise.all([1, 2, 3, 4, 5, 6, 7, 8].map((i) => invoke('note', { id: 'burst ' + i }).then(() => order.push(i))));
    check('eight calls answered in the order sent', order.join() === '1,2,3,4,5,6,7,8', order.join());

    // Several calls in one message (the poll's): each answered in its place, errors unchanged.
    const listed = await host.core.invokeAll([['note', { id: 'list 1' }], ['refuse'], ['echo', { text: 'in a list' }],
      ['no_such_command', {}], ['note', { id: 'list 2' }]]);
    check('a list of calls is answered call by call',
      Array.isArray(listed) && listed.length === 5 && listed[0].ok === true && listed[0].value === null &&
      listed[1].ok === false && listed[1].error === 'Failed saving settings: Permission denied "x" ü' &&
      listed[2].ok === true && listed[2].value.text === 'in a list' &&
      listed[3].ok === false && typeof listed[3].error === 'string' && listed[3].error.length > 0 &&
      listed[4].ok === true, JSON.stringify(listed));
    const tooMany = await rejection(host.core.invokeAll(Array.from({ length: 17 }, () => ['note', { id: 'too many' }])));
    check('a list of more than sixteen calls is refused whole and runs none',
      typeof tooMany.error === 'string' && tooMany.error.includes('16'), JSON.stringify(tooMany));
    const badArgs = await rejection(host.core.invokeAll([['note', 'not an object']]));
    check('a list with a call that is not a command and an object is refused whole',
      typeof badArgs.error === 'string' && badArgs.error.length > 0, JSON.stringify(badArgs));

    // A modal chooser is open while the next call arrives: it must wait for the dialog's answer.
    const cancelled = invoke('dialog', { mode: 'cancel' });
    await new Promise((r) => setTimeout(r, 50));
    const waiting = invoke('note', { id: 'sent while the dialog was open' });
    check('cancelled dialog answers no path', Array.isArray(await cancelled) && (await cancelled).length === 0, await cancelled);
    await waiting;
    const saved = await invoke('dialog', { mode: 'save' });
    check('save dialog answers the chosen path', Array.isArray(saved) && saved.length === 1 && saved[0].endsWith('/probe-export.json'), saved);

    // Every frame of the view can post to the message channel, and the program is not told which
    // frame posted. A message without the key the host script in the top frame holds (all that a
    // frame of another origin could send) gets an empty reply and runs nothing; a command body
    // that ran would also break the order checked at the end.
    const channel = window.webkit.messageHandlers.kestrelHost;
    for (const key of [undefined, '', 'guess', '0'.repeat(32)]) {
      const message = { kind: 'invoke', cmd: 'note', args: JSON.stringify({ id: 'without the key ' + key }) };
      if (key !== undefined) message.key = key;
      const reply = await channel.postMessage(message).catch((e) => 'rejected: ' + e);
      check('a message without the key is not answered (' + JSON.stringify(key) + ')',
        reply === undefined || reply === null || reply === '', reply);
    }

    // Navigation away from the page and new windows are refused.
    check('window.open is refused', window.open('https://example.invalid/') === null);
    location.href = 'https://example.invalid/';
    await new Promise((r) => setTimeout(r, 500));
    check('navigation elsewhere is refused', location.href.startsWith('kestrel://app/'), location.href);
  } catch (e) {
    check('no exception', false, e && e.stack ? e.stack : e);
  }
  await invoke('done', { report: JSON.stringify(results) });
})();
)js";

// Only changes the pointer's type. The arrays have static lifetime, so the pointers stay valid for
// the whole run.
const unsigned char* bytes(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// What the command bodies leave behind for main() to judge. The commands and the watchdog reach it
// by reference or pointer, so it must outlive the shell's run.
struct Probe {
    // One entry for each "note" call and each stage of a dialog, in the order in which they
    // happened; main() compares the whole list.
    std::vector<std::string> ran;
    int failures = 0;
    // Set only by "done"; tells a completed page from a main loop that ended for some other
    // reason.
    bool finished = false;
    std::filesystem::path folder = std::filesystem::temp_directory_path();
};

std::string big_text(std::size_t size) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s(size, '\0');
    // Must stay the same formula as in the page script. Index 0 gives 'A' and index 1 gives 'H'
    // (7). The pattern repeats every 64 characters, but i >> 10 shifts it by one in each block of
    // 1024: index 1024 gives 7169 & 63 = 1, so 'B' instead of 'A'. A block that is swapped with
    // its neighbour therefore shows up.
    for (std::size_t i = 0; i < size; ++i) s[i] = alphabet[(i * 7 + (i >> 10)) & 63];
    return s;
}

// Finds the visible file chooser among the program's top-level windows, or returns null while none
// is up. The result is borrowed, so a caller that keeps it has to watch for its destruction.
GtkFileChooser* open_chooser() {
    GList* windows = gtk_window_list_toplevels();
    GtkFileChooser* found = nullptr;
    for (GList* w = windows; w; w = w->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            found = GTK_FILE_CHOOSER(w->data);
    // Frees only the list; the windows in it belong to GTK.
    g_list_free(windows);
    return found;
}

// Answers the open chooser like a user would, once it is up. The chooser may take a moment to
// act on an answer (a save first checks the chosen folder in the background); when it is still
// open well after the answer, the answer is given again, as a user would click again.
struct DialogScript {
    Probe* probe;
    bool save;
    // Calls of answer_dialog() so far, kTickMs apart; serves as the script's clock.
    int ticks = 0;
    int answered_at = -1;                // tick of the last answer
    gpointer answered_chooser = nullptr;  // cleared by GLib when that chooser is destroyed
};

// Much longer than the 50 ms the page waits before it sends its next call, so that call is sent
// before the first answer can be given.
constexpr int kTickMs = 400;

void answer(DialogScript& script, GtkFileChooser* chooser) {
    // The caller sets answered_at only after this function returns, so the first answer still sees
    // -1. For an answer at tick 1 that is repeated at tick 6, the message says (6 - 1) * 400 =
    // 2000 ms.
    if (script.answered_at >= 0) {
        std::fprintf(stderr, "the chooser is still open %d ms after the answer; answering again\n",
                     (script.ticks - script.answered_at) * kTickMs);
        // Repeats only the response. The filter check is not run again, so "ran" gets a single
        // filter entry however often the answer is repeated.
        gtk_dialog_response(GTK_DIALOG(chooser), script.save ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
        return;
    }
    if (script.save) {
        gtk_file_chooser_set_current_folder(chooser, script.probe->folder.c_str());
        // Replaces the name proposed by the request; the page checks that the answered path ends
        // in this one.
        gtk_file_chooser_set_current_name(chooser, "probe-export.json");
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    } else {
        // The filters carry their names and match letters in either case.
        GSList* filters = gtk_file_chooser_list_filters(chooser);
        // Stays false when no filter is called "Fonts", so missing names and a case-sensitive
        // pattern both appear as the same wrong entry.
        bool matched = false;
        for (GSList* f = filters; f; f = f->next) {
            if (std::string(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data))) != "Fonts") continue;
            GtkFileFilterInfo info{};
            // Tells GTK which fields of the structure are filled in; here that is the display name
            // alone.
            info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
            info.display_name = "ARIAL.TTF";
            matched = gtk_file_filter_filter(GTK_FILE_FILTER(f->data), &info);
        }
        g_slist_free(filters);
        // Recorded rather than checked on the spot: the comparison in main() expects the matching
        // text at exactly this position.
        script.probe->ran.push_back(matched ? "filter matches ARIAL.TTF" : "filter does not match ARIAL.TTF");
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    }
}

// A timer callback that first waits for a chooser, then answers it, then watches until it is gone.
// It runs while the command body is blocked, because the dialog's own loop serves the same timers.
// It owns the script and deletes it on every path that removes the timer.
gboolean answer_dialog(gpointer data) {
    auto* script = static_cast<DialogScript*>(data);
    ++script->ticks;
    if (script->answered_at < 0) {
        GtkFileChooser* chooser = open_chooser();
        if (!chooser) {
            // Gives up at tick 200, after about 80 seconds, which is well before the watchdog's
            // 180.
            if (script->ticks < 200) return G_SOURCE_CONTINUE;
            delete script;  // it never came; the watchdog reports the page as unfinished
            return G_SOURCE_REMOVE;
        }
        script->answered_chooser = chooser;
        // GLib writes null to this field when the chooser is destroyed, so the later ticks never
        // touch a dead object. In return, the script must not be freed while the registration
        // stands.
        g_object_add_weak_pointer(G_OBJECT(chooser), &script->answered_chooser);
        answer(*script, chooser);
        script->answered_at = script->ticks;
        return G_SOURCE_CONTINUE;
    }
    // A chooser that was destroyed has left a null pointer; one that is merely hidden still
    // exists, and its weak pointer has to be removed first, or GLib would later write into the
    // deleted script.
    if (!script->answered_chooser || !gtk_widget_get_visible(GTK_WIDGET(script->answered_chooser))) {
        // It acted on the answer and is gone.
        if (script->answered_chooser)
            g_object_remove_weak_pointer(G_OBJECT(script->answered_chooser), &script->answered_chooser);
        delete script;
        return G_SOURCE_REMOVE;
    }
    // Five ticks are two seconds. The tick is stored again after each repeat, so the answers stay
    // at least that far apart.
    if (script->ticks - script->answered_at >= 5) {
        answer(*script, GTK_FILE_CHOOSER(script->answered_chooser));
        script->answered_at = script->ticks;
    }
    return G_SOURCE_CONTINUE;
}

void register_probe_commands(app::CommandRegistry& r, Probe& probe) {
    using app::Context;
    using app::params;
    // Only the text travels in from the page; the rest is rebuilt as fixed JSON. The page compares
    // serialised strings, so the members must keep the order text, n, list.
    r.add("echo", params<std::string>("text"), [](Context&, const std::string& text) -> Result<Json> {
        auto parsed = parse_json(R"({"text":)" + to_compact_json(Json(text)) + R"(,"n":1.5,"list":[1,null,true,{"k":[]}]})");
        return parsed ? Result<Json>(*parsed) : fail(parsed.error());
    });
    r.add("nothing", [](Context&) -> Result<Json> { return Json(nullptr); });
    r.add("refuse", [](Context&) -> Result<Json> {
        // The last two bytes are the UTF-8 form of "ü", so the page's comparison also covers
        // characters outside ASCII.
        return fail("Failed saving settings: Permission denied \"x\" \xC3\xBC");
    });
    r.add("big", params<std::uint32_t>("size"), [](Context&, std::uint32_t size) -> Result<Json> { return Json(big_text(size)); });
    r.add("check_big", params<std::string_view>("data"), [](Context&, std::string_view data) -> Result<Json> {
        // The expected text is built for the size that arrived, so a shortened argument would
        // match its own shorter text, and an empty one would match too. The separate size check
        // rules that out.
        return Json(data == big_text(data.size()) && data.size() == 24u * 1024 * 1024);
    });
    r.add("note", params<std::string>("id"), [&probe](Context&, const std::string& id) -> Result<Json> {
        probe.ran.push_back(id);
        return Json(nullptr);
    });
    r.add("dialog", params<std::string>("mode"), [&probe](Context& ctx, const std::string& mode) -> Result<Json> {
        if (!ctx.dialogs) return fail("no dialogs");
        app::DialogRequest request;
        request.title = "Probe";
        // Any mode other than "save" opens a chooser for existing files, which the script then
        // cancels.
        const bool save = mode == "save";
        request.kind = save ? app::DialogRequest::Kind::Save : app::DialogRequest::Kind::Open;
        request.filters = {{"Fonts", {"*.ttf", "*.otf"}}, {"All files", {"*"}}};
        request.multiple = !save;
        request.proposed_name = "proposed.json";
        // Long enough for the page's next call to arrive while the chooser is open.
        g_timeout_add(kTickMs, answer_dialog, new DialogScript{&probe, save});
        probe.ran.push_back("dialog " + mode + " opens");
        // Blocks until the chooser is closed. The page's next call arrives in the meantime, and
        // its "note" entry must not appear before the "closed" entry below.
        auto answer = ctx.dialogs->run(request);
        probe.ran.push_back("dialog " + mode + " closed");
        // A cancelled dialog is no error: the page expects an empty array for it.
        if (!answer) return fail(answer.error());
        Json picks = Json::array();
        for (auto& path : *answer) picks.push(Json(std::move(path)));
        return picks;
    });
    r.add("done", params<std::string_view>("report"), [&probe](Context&, std::string_view text) -> Result<Json> {
        auto report = parse_json(text);
        // An unreadable report counts as one failure, and the probe still ends normally below
        // instead of waiting for the watchdog.
        if (!report || !report->is_array()) {
            std::printf("FAIL page report is not a JSON array\n");
            ++probe.failures;
        } else {
            for (const auto& r : report->as_array()) {
                const Json* name = r.find("name");
                const Json* ok = r.find("ok");
                const Json* detail = r.find("detail");
                // Only a real JSON true passes; a missing "ok" or a value of another type counts
                // as a failure.
                bool passed = ok && ok->is_bool() && ok->as_bool();
                if (!passed) ++probe.failures;
                std::printf("%s %s%s%s\n", passed ? "ok  " : "FAIL", name && name->is_string() ? name->as_string().c_str() : "?",
                            !passed && detail && detail->is_string() ? ": " : "",
                            !passed && detail && detail->is_string() ? detail->as_string().c_str() : "");
            }
        }
        probe.finished = true;
        // Ends the main loop that main() is waiting in through run_shell(); "finished" is already
        // set by then.
        gtk_main_quit();
        return Json(nullptr);
    });
}

// Ends the probe when the page has not finished in time, wherever it is stuck: quitting the
// main loop would not end a dialog's own loop.
gboolean watchdog(gpointer data) {
    const auto* probe = static_cast<const Probe*>(data);
    std::printf("FAIL the page did not finish in time\n");
    for (const auto& r : probe->ran) std::printf("       ran: %s\n", r.c_str());
    // _Exit does not flush standard output, so whatever is still buffered has to be written first.
    std::fflush(stdout);
    std::_Exit(1);
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // every line reaches the log, also when the probe is stopped
    Probe probe;
    app::CommandRegistry registry;
    register_probe_commands(registry, probe);

    const shell::PageFile files[] = {
        {"index.html", bytes(kIndex), sizeof(kIndex) - 1},
        {"probe.js", bytes(kProbe), sizeof(kProbe) - 1},
    };
    shell::ShellConfig config;
    config.page_files = files;
    g_timeout_add_seconds(180, watchdog, &probe);
    if (auto run = shell::run_shell(config, registry, app::Environment::of_this_user()); !run) {
        std::printf("FAIL the shell did not run: %s\n", run.error().c_str());
        return 1;
    }
    if (!probe.finished) return 1;

    const std::vector<std::string> expected = {
        "burst 1", "burst 2", "burst 3", "burst 4", "burst 5", "burst 6", "burst 7", "burst 8", "list 1", "list 2",
        "dialog cancel opens", "filter matches ARIAL.TTF", "dialog cancel closed", "sent while the dialog was open",
        "dialog save opens", "dialog save closed"};
    bool in_order = probe.ran == expected;
    std::printf("%s command bodies ran one at a time in arrival order\n", in_order ? "ok  " : "FAIL");
    if (!in_order) {
        for (const auto& r : probe.ran) std::printf("       ran: %s\n", r.c_str());
        ++probe.failures;
    }
    std::printf("%d failure(s)\n", probe.failures);
    return probe.failures == 0 ? 0 : 1;
}
