#pragma once

#include <QString>
#include <QStringList>

class QTranslator;

namespace quorvex {

class InstanceLock;

// The whole program, from the application object to the end of teardown:
// identity, icon, theme, log plumbing, translation, the main window and the
// event loop. Returns the event loop's exit code.
int runProgram(int& argc, char** argv);

// Tries pathPrefix followed by each UI language's locale name (de_DE), in
// order, with the translator's usual fallbacks to shorter names; true and
// stops at the first that loads. Nothing is logged when none does.
bool loadTranslation(QTranslator& translator, const QStringList& uiLanguages, const QString& pathPrefix);

// Settles the profile folder's lock before anything reads the folder; true
// when this start may go on. Another computer's lock is the user's call
// where a box can be answered (userCanAnswer); elsewhere the start ends,
// naming the file to remove. Every refusal is also on the platform's output.
bool holdProfileFolder(InstanceLock& lock, bool userCanAnswer);

} // namespace quorvex
