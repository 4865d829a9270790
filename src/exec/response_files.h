// The response files that answer the flash tool's prompts from its standard input.
#pragma once

// Writes "q\n" to "q" (the adapter listing's prompt); true on success. On failure reports
// "Error! Cannot create temporary file \"q\".\n" and leaves no partial file.
bool createQuitFile();
// The same for "y" with "y\n" (the CRC check's confirmation).
bool create_yes_response_file();
