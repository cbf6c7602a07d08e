// The diagnostics commands, and the report printed by `kestrel_client --diagnose`.
#include "diagnostics/commands.hpp"

#include <cstdlib>

#include "core/text.hpp"
#include "diagnostics/diagnostics.hpp"
#include "platform/fs.hpp"

namespace kestrel::diagnostics {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSaveTitle = "Save Diagnostics Report";
constexpr const char* kProposedName = "KestrelClient-diagnostics.txt";
constexpr std::chrono::seconds kCommandLineLimit{30};

std::string save_dialog_script() {
    std::string s;
    s += "\nAdd-Type -AssemblyName System.Windows.Forms\n";
    s += "$dlg = New-Object System.Windows.Forms.SaveFileDialog\n";
    s += "$dlg.Title = '";
    s += kSaveTitle;
    s += "'\n";
    s += "$dlg.Filter = 'Text Files (*.txt)|*.txt'\n";
    s += "$dlg.FileName = '";
    s += kProposedName;
    s += "'\n";
    s += "if ($dlg.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK) {\n";
    s += "    Write-Output $dlg.FileName\n";
    s += "}\n";
    return s;
}

// The report as saved or copied: the user's names replaced.
std::string shared_report_text(const app::Environment& env, std::chrono::milliseconds limit = Options{}.limit) {
    Options options;
    options.redact = true;
    options.limit = limit;
    Json r = report(env, options);
    const Json* text = r.find("text");
    return text && text->is_string() ? text->as_string() : report_text(r);
}

}  // namespace

app::DialogRequest save_dialog_request() {
    app::DialogRequest r;
    r.kind = app::DialogRequest::Kind::Save;
    r.title = kSaveTitle;
    r.filters = {app::FileFilter{"Text Files", {"*.txt"}}};
    r.proposed_name = kProposedName;
    r.windows_script = save_dialog_script();
    return r;
}

int run_from_command_line(const app::Environment& env) {
    // Nobody waits on a window here: a graphics runtime starting slowly (its first device on a busy
    // machine) gets longer than the window's report gives it.
    std::string text = shared_report_text(env, kCommandLineLimit);
    bool printed = platform::write_to_starter(text);
    // Also kept in the data folder: a program without a console may have had nowhere to print.
    fs::path file = env.data.ensure() / kReportFileName;
    auto saved = platform::write_file_atomic(file, text);
    std::string where = saved ? "Saved to " + platform::path_text(file) + "\n"
                              : "Could not save " + platform::path_text(file) + ": " + saved.error() + "\n";
    platform::write_to_starter("\n" + escape_hidden_controls(redact(where, platform::user_identity())));
    return printed || saved ? 0 : 1;
}

void register_diagnostics_commands(app::CommandRegistry& r) {
    using app::Context;
    using app::params;
    r.add("get_diagnostics", params<bool>("redact"), [](Context& ctx, bool redact) -> Result<Json> {
        Options options;
        options.redact = redact;
        return report(ctx.env, options);
    });
    r.add("save_diagnostics_report", [](Context& ctx) -> Result<Json> {
        if (!ctx.dialogs) return fail("Failed opening save dialog: no dialog can be shown from here");
        auto answer = ctx.dialogs->run(save_dialog_request());
        if (!answer) return fail("Failed opening save dialog: " + answer.error());
        if (answer->empty()) return Json();
        std::string chosen = std::move(answer->front());
        // The user's own file, in a folder of the user's: nothing else there is touched.
        if (auto st = platform::write_file_atomic(platform::path_from_text(chosen), shared_report_text(ctx.env),
                                                  platform::FolderOwner::User);
            !st)
            return fail("Failed saving diagnostics report: " + st.error());
        return Json(std::move(chosen));
    });
}

}  // namespace kestrel::diagnostics
