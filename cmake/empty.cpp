// The one source of the floors' link checks (src/CMakeLists.txt): they link
// a floor's library whole and need no code of their own.
