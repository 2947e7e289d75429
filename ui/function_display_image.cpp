/*
 * Shows an image variable's file in a modal dialog with its rectangular segments outlined. Execute
 * looks up the variable, loads the file into a buffer, refuses sizes the dialog cannot take,
 * converts the buffer to a QImage and paints the outlines on that copy. Each failure prints one
 * message and returns false before a dialog is made.
 */
#include "ui/function_display_image.h"

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QRect>

#include "imaging/image.h"
#include "interpreter/text.h"
#include "imaging/segment.h"
#include "ui/display_pictures.h"
#include "ui/image_display.h"
#include "variables/var_image.h"

TFunctionDisplayImage::TFunctionDisplayImage()
{
    name = "displayimage";
    minParams = 1;
    maxParams = 1;
}

void TFunctionDisplayImage::ShowHelp()
{
    PrintLines({
        "Name:        DisplayImage",
        "Description: Displays a variable of type 'image'",
        "Syntax:      displayimage(a)",
        "Returns:     nothing",
        "Parameters:  1 - 'image'",
    });
}

bool TFunctionDisplayImage::CheckParameters(const TParameterList& parameters)
{
    return CheckCountAndKinds(parameters, {"variable"});
}

bool TFunctionDisplayImage::Execute(const TParameterList& parameters)
{
    const auto* image =
        dynamic_cast<const TVarImage*>(varList ? varList->FindVariable(parameters[0]) : nullptr);
    // A missing variable list and a variable of another type both end here.
    if (!image) {
        Print("Parameter is not of type 'image'");
        return false;
    }
    TImageColor buffer;
    const std::string problem = LoadPicture(image->Filename(), buffer);
    if (!problem.empty()) {
        Print(problem);
        return false;
    }
    // The dialog is 20 x 50 pixels larger than the picture; the window
    // system takes no window larger than kMaxDialogSide either way.
    if (buffer.GetWidth() > kMaxDialogSide - 20 || buffer.GetHeight() > kMaxDialogSide - 50) {
        // With the limit of 32767, a picture may be at most 32747 wide and 32717 high.
        Print(FormatString("Image too large to display: %s (%d x %d pixels)",
                           image->Filename().c_str(), buffer.GetWidth(), buffer.GetHeight()));
        return false;
    }
    QImage picture = ToScreenImage(buffer);
    // The pixels now live in the QImage; exec() below blocks until the dialog closes, so the
    // buffer is not kept that long.
    buffer.Release();
    {
        // The inner block ends the painter before the picture is handed to the dialog.
        QPainter painter(&picture);
        const QPen untagged(QColor(128, 128, 128, 128));
        const QPen tagged(QColor(0, 255, 0, 255));
        for (const TImageSegment* segment : image->GetSegments()->segments) {
            const auto* rect = dynamic_cast<const TImageSegmentRect*>(segment);
            if (!rect)
                continue;
            painter.setPen(rect->GetTag().empty() ? untagged : tagged);
            // A one-pixel outline on the segment's outermost pixels.
            const QRect outline(rect->GetX(), rect->GetY(), rect->GetWidth() - 1,
                                rect->GetHeight() - 1);
            // Qt draws a rectangle's right and bottom lines one pixel beyond its size, hence the -
            // 1 above: x 10 and width 5 cover columns 10 to 14.
            painter.drawRects(&outline, 1);
        }
    }
    TImageDisplay dialog;
    dialog.SetImage(picture);
    dialog.exec();
    return true;
}
