// Prints the file the theme lookup chooses for each line "theme name size scale" of its
// input ("-" for none), for the comparison with GTK's lookup (gtk_icon_lookup_test.py).
#include "platform/files/icon_theme.h"

#include <iostream>
#include <string>

int main() {
    std::ios::sync_with_stdio(false);
    platform::ThemeIconQuery query;
    while (std::cin >> query.theme >> query.name >> query.size >> query.scale) {
        const auto icon = platform::FindThemeIcon(query);
        std::cout << (icon ? icon->path : "-") << '\n';
    }
    return 0;
}
