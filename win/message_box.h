// SPDX-License-Identifier: GPL-3.0-or-later
// The program's message boxes: facts and failures with InfoMessage, questions with AskMessage.
//
// Both format a printf-style text into a 4000-byte buffer (a longer text is cut, never
// overrun) and show it as plain text, never as rich text, so markup in a server's text shows
// as it stands. The boxes are application-modal. Button results use the classic identifiers
// below. Tests answer the boxes through SetMessageBoxAnswer instead of showing them.
#pragma once

#include <cstdint>

// Room for the formatted text of a box, terminator included; the program's own texts with
// their numbers and names stay far below it.
constexpr int MESSAGE_TEXT_SIZE = 4000;

// Box flags: the low four bits choose the buttons, the next four the icon.
constexpr uint16_t MB_OK = 0x0000;
constexpr uint16_t MB_OKCANCEL = 0x0001;
constexpr uint16_t MB_ABORTRETRYIGNORE = 0x0002;
constexpr uint16_t MB_YESNOCANCEL = 0x0003;
constexpr uint16_t MB_YESNO = 0x0004;
constexpr uint16_t MB_RETRYCANCEL = 0x0005;
constexpr uint16_t MB_ICONERROR = 0x0010;
constexpr uint16_t MB_ICONQUESTION = 0x0020;
constexpr uint16_t MB_ICONWARNING = 0x0030;
constexpr uint16_t MB_ICONINFORMATION = 0x0040;
constexpr uint16_t MB_TASKMODAL = 0x2000;
// The flags of every InfoMessage box: information icon, OK, task-modal.
constexpr uint16_t INFO_MESSAGE_FLAGS = MB_TASKMODAL | MB_ICONINFORMATION;

// The icon and modality of every WarningMessage box (its buttons are the caller's).
constexpr uint16_t WARNING_MESSAGE_FLAGS = MB_TASKMODAL | MB_ICONWARNING;

// The pressed button.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows an information box with an OK button, `caption` as its title and the formatted text.
// Returns IDOK (callers may ignore it).
int InfoMessage(const char *caption, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Shows a question box with the buttons and icon `flags` choose (0x23: Yes, No, Cancel;
// 0x24: Yes, No; both with the question icon), `caption` as its title and the formatted text.
// Returns IDYES, IDNO or IDCANCEL (or IDOK, IDABORT, IDRETRY, IDIGNORE for other buttons).
// Escape or the close box gives IDCANCEL when there is a Cancel button, otherwise IDNO (or
// IDOK on a box with only OK). The window that was active before is activated again.
[[nodiscard]] int AskMessage(uint16_t flags, const char *caption, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Shows a warning box: `text` (what went wrong, plain text, not a format), and below it in a
// second paragraph `detail` (may be null or empty), with the buttons `buttons` chooses (MB_OK
// or MB_YESNO, ...) and `caption` as its title. Returns the pressed button as AskMessage does.
int WarningMessage(uint16_t buttons, const char *caption, const char *text, const char *detail);

// Test seam: when `answer` is set, InfoMessage and AskMessage show no box but call it with the
// flags (INFO_MESSAGE_FLAGS for InfoMessage), the caption, the formatted text and `context`,
// and return what it returns. A null `answer` goes back to real boxes.
typedef int (*MessageBoxAnswer)(uint16_t flags, const char *caption, const char *text,
                                void *context);
void SetMessageBoxAnswer(MessageBoxAnswer answer, void *context);

// For an answer function: the detail of the box it is answering ("" for a box without one);
// valid only during that call. Returns "" outside of it.
[[nodiscard]] const char *MessageBoxDetail();
