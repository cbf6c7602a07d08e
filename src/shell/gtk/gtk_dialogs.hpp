#pragma once
// File dialogs as GTK file choosers, modal on the window.
#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "app/context.hpp"

namespace kestrel::shell::gtk {

class GtkDialogs final : public app::Dialogs {
public:
    explicit GtkDialogs(GtkWindow* parent) : parent_(parent) {}
    // Runs a modal chooser (a nested event loop; page calls arriving meanwhile wait in the
    // queue) and answers the chosen paths as the system names them, none when cancelled.
    Result<std::vector<std::string>> run(const app::DialogRequest& request) override;

private:
    GtkWindow* parent_;
};

// A file-name pattern that matches letters in either case, as Windows dialogs do:
// "*.ttf" -> "*.[tT][tT][fF]".
std::string case_insensitive_pattern(std::string_view pattern);

}  // namespace kestrel::shell::gtk
