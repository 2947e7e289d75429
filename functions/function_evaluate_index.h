#pragma once

#include <string>
#include <vector>

#include "interpreter/function.h"

class TVarDatabase;
class TVarDatabaseIndex;

// evaluateindex(index, "tree"): measures how well a search result ranks the
// images that carry a ground-truth tag. Writes recall and precision at every
// rank to "recallprecision.txt", prints the mean of the precisions at the
// relevant ranks over all ranks ("MAP: ..."), writes the gnuplot script
// "recallprecision.plt", has gnuplot draw "recallprecision.png" from it and
// shows that plot. All three files go to the working directory.
class TFunctionEvaluateIndex : public TFunction {
public:
    TFunctionEvaluateIndex();
    void ShowHelp() override;
    bool CheckParameters(const TParameterList& parameters) override;
    bool Execute(const TParameterList& parameters) override;

    struct TRankFigures {
        double recall = 0.0;
        double precision = 0.0;
    };
    struct TEvaluation {
        // Images of the database that carry the tag.
        size_t relevant = 0;
        // Recall and precision at rank 1 ... D.
        std::vector<TRankFigures> ranks;
        // The sum of the precisions at the relevant ranks over D.
        double figure = 0.0;
    };
    // Walks the first D entries of the index, D the image count of the
    // database; every entry must name an image of it. Without relevant
    // images the recall is 0 at every rank, and an empty database gives the
    // figure 0.
    static TEvaluation Evaluate(const TVarDatabaseIndex& index, const TVarDatabase& database,
                                const std::string& tag);

    // The curve title as gnuplot reads it in the plot script: a string that
    // gnuplot takes as plain text, whatever the tag holds. A tag of letters,
    // digits, blanks, "_", "-" and the like stands in double quotes as it
    // is; one that holds a character gnuplot acts on there goes in single
    // quotes.
    static std::string PlotTitle(const std::string& tag);

private:
    // Runs gnuplot on the script and waits for it to end; prints why when
    // it could not draw the plot.
    bool DrawPlot();
    // Shows "recallprecision.png" in the image dialog until it is closed.
    void ShowRecallPrecisionImage();
};
