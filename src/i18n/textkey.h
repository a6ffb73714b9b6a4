// Marks a key of the language files that a table holds and that is translated where it is shown.
#pragma once

// The check of the language files finds the keys marked so, as it finds those passed to
// TranslateText.
constexpr const char* TextKey(const char* key)
{
    return key;
}
