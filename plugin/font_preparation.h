#pragma once

// Readies what the first page needs of fonts: the font database and an engine for each font
// the pages use at the default factor. Made during the first load instead, they cost the GUI
// thread several times the rest of the first page. Does nothing off the GUI thread or without a
// GUI application; at most once per load of this module.
void prepareFonts();
