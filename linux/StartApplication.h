#pragma once

#include <memory>

class QApplication;

namespace dorvane {

// Makes the application object. When no window system can be reached (no
// display, say), prints one line naming the cause and ends the program with 1,
// where Qt itself would abort with a screenful of advice that does not apply.
std::unique_ptr<QApplication> StartApplication(int& argc, char* argv[]);

}  // namespace dorvane
