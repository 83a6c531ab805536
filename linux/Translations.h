#pragma once

#include <memory>
#include <vector>

class QLocale;
class QTranslator;

namespace dorvane {

// The program's texts in the user's language, and Qt's own, installed in the
// application for as long as this lives. English is the source: for a user who
// reads English first, or a language without a translation, nothing is installed.
// The program's translations lie beside the program in the build tree, and in
// share/dorvane-joystick/translations beside its bin/ once installed.
class Translations {
public:
    // Goes by `locale`'s languages, most wanted first; needs the application object.
    explicit Translations(const QLocale& locale);
    ~Translations();
    Translations(const Translations&) = delete;
    Translations& operator=(const Translations&) = delete;

    // Whether the program's own texts are translated.
    bool translated() const { return translated_; }

private:
    std::vector<std::unique_ptr<QTranslator>> installed_;
    bool translated_ = false;
};

}  // namespace dorvane
