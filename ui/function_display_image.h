#pragma once

#include "interpreter/function.h"

// displayimage(a): shows an image variable's picture with the outline of
// every segment, grey when untagged and green when tagged.
class TFunctionDisplayImage : public TFunction {
public:
    // The largest dialog side the window system takes (X11 keeps window
    // coordinates in 16 signed bits).
    static constexpr int kMaxDialogSide = 32767;

    TFunctionDisplayImage();
    void ShowHelp() override;
    bool CheckParameters(const TParameterList& parameters) override;
    bool Execute(const TParameterList& parameters) override;
};
