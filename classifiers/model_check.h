#pragma once
// Checks of the model texts that the classifiers hand to their libraries.
// Neither library checks what it reads: a count that does not match the
// lines that follow makes it read or write past its arrays. These checks
// accept the texts the libraries write for the models the classifiers
// train, and refuse everything the libraries' readers would mis-handle.

#include <string>

namespace model_check {

// A libsvm 3.24 model file as svm_save_model writes it: the header keys
// with their counts (rho, label, probA, probB and nr_sv sized by
// nr_class), "SV", then total_sv lines of nr_class - 1 coefficients and
// index:value pairs. Precomputed kernels are refused.
bool IsReadableSvmModel(const std::string& text);

// A FANN network file "FANN_FLO_2.1" as fann_save writes it for a fully
// connected layered network: every count matches its list, every neuron of
// a layer is fed by every neuron of the layer before (bias included), and
// every enumeration lies in the library's range.
bool IsReadableFannNetwork(const std::string& text);

} // namespace model_check
