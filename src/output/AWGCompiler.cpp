/*
 * Each call of the driver is passed on unchanged to the implementation object it owns, made once
 * in the constructor. The driver's header therefore names no compiler type, and every result,
 * diagnostic and error comes from that object. A caller compiles first, then writes the image or
 * listing and reads the report of that compilation.
 */
#include "output/AWGCompiler.hpp"

#include "output/AWGCompilerImpl.hpp"

namespace vexil {

AWGCompiler::AWGCompiler(const AWGCompilerConfig& config)
    : impl_(std::make_unique<AWGCompilerImpl>(config)) {}

// Defined here rather than in the header because destroying the `unique_ptr` needs
// `AWGCompilerImpl` complete, and only this file includes its header.
AWGCompiler::~AWGCompiler() = default;

void AWGCompiler::compileFile(const std::string& path) { impl_->compileFile(path); }
void AWGCompiler::compileString(const std::string& source) { impl_->compileString(source); }
// Moving the text on keeps a single copy, which the implementation holds until an image is
// written.
void AWGCompiler::compileString(std::string&& source) { impl_->compileString(std::move(source)); }
void AWGCompiler::compileBorrowedString(std::string_view source) {
  impl_->compileBorrowedString(source);
}
void AWGCompiler::addWaveforms(const std::vector<std::string>& paths) {
  impl_->addWaveforms(paths);
}
void AWGCompiler::writeToStream(std::ostream& out, const std::string& fileName) {
  impl_->writeToStream(out, fileName);
}
std::string AWGCompiler::writeToString(const std::string& fileName) {
  return impl_->writeToString(fileName);
}
bool AWGCompiler::writeToBuffer(const std::string& fileName, const ImageBuffer& buffer) {
  return impl_->writeToBuffer(fileName, buffer);
}
void AWGCompiler::writeToFile(const std::string& path) { impl_->writeToFile(path); }
void AWGCompiler::writeAssemblerToFile(const std::string& path) {
  impl_->writeAssemblerToFile(path);
}
void AWGCompiler::setCancelCallback(std::weak_ptr<CancelCallback> callback) {
  impl_->setCancelCallback(std::move(callback));
}
void AWGCompiler::setProgressCallback(std::weak_ptr<ProgressCallback> callback) {
  impl_->setProgressCallback(std::move(callback));
}
std::string AWGCompiler::getCompileReport() const { return impl_->getCompileReport(); }

}  // namespace vexil
