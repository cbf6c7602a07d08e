/*
 * Turns a dialog request into a GTK file chooser, runs it and returns the chosen paths. Filter
 * patterns pass through case_insensitive_pattern first, because GTK matches them case-sensitively.
 * The call blocks in a nested main loop until the user answers; cancelling gives an empty list,
 * while an error means that no chooser could be made.
 */
#include "shell/gtk/gtk_dialogs.hpp"

#include <cctype>
#include <filesystem>

namespace kestrel::shell::gtk {

std::string case_insensitive_pattern(std::string_view pattern) {
    std::string out;
    bool in_class = false;  // inside [...] the pattern already says what it matches
    for (char c : pattern) {
        if (c == '[') in_class = true;
        else if (c == ']') in_class = false;
        unsigned char u = static_cast<unsigned char>(c);
        // Only ASCII letters are expanded, so the bytes of a UTF-8 character stay together.
        // "*.t[xy]t" becomes "*.[tT][xy][tT]": the set is copied as written.
        if (!in_class && std::isalpha(u) && u < 0x80) {
            out += '[';
            out += static_cast<char>(std::tolower(u));
            out += static_cast<char>(std::toupper(u));
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

Result<std::vector<std::string>> GtkDialogs::run(const app::DialogRequest& request) {
    const bool save = request.kind == app::DialogRequest::Kind::Save;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        request.title.c_str(), parent_, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    if (!dialog) return fail("The file chooser could not be created.");
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);

    for (const auto& filter : request.filters) {
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, filter.name.c_str());
        for (const auto& pattern : filter.patterns)
            gtk_file_filter_add_pattern(f, case_insensitive_pattern(pattern).c_str());
        gtk_file_chooser_add_filter(chooser, f);  // takes the floating reference
    }
    if (!request.initial_folder.empty()) {
        std::error_code ec;
        // The error_code overload does not throw; a folder that is gone or unreadable just leaves
        // the chooser at its own default.
        if (std::filesystem::is_directory(request.initial_folder, ec))
            gtk_file_chooser_set_current_folder(chooser, request.initial_folder.c_str());
    }
    if (save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!request.proposed_name.empty()) gtk_file_chooser_set_current_name(chooser, request.proposed_name.c_str());
    } else {
        gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    }

    std::vector<std::string> answer;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        // The list and its strings belong to the caller: they are copied into the answer, then
        // freed together.
        GSList* names = gtk_file_chooser_get_filenames(chooser);
        // The names' own bytes, so that a file whose name is not UTF-8 can still be opened.
        for (GSList* n = names; n; n = n->next) answer.emplace_back(static_cast<const char*>(n->data));
        g_slist_free_full(names, g_free);
    }
    // gtk_dialog_run leaves the dialog alive, so it is destroyed here on both the accepted and the
    // cancelled path.
    gtk_widget_destroy(dialog);
    return answer;
}

}  // namespace kestrel::shell::gtk
