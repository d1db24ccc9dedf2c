// qnplay bookmark: add, list and remove the catalogue's bookmarks.
#pragma once

// bookmark DB add TIME [--channel CH] --note TEXT | list | remove ID
int bookmarkCommand(int argc, char** argv);
