/*
 * Forwards each public assembler call to an AWGAssemblerImpl that it owns, so the encoding state
 * stays out of the public header. Every call has exactly one implementation call behind it.
 */
#include "output/AWGAssembler.hpp"

#include "output/AWGAssemblerImpl.hpp"

namespace vexil {

AWGAssembler::AWGAssembler(const DeviceConstants& constants)
    : impl_(std::make_unique<AWGAssemblerImpl>(constants)) {}

AWGAssembler::~AWGAssembler() = default;

void AWGAssembler::assembleAsmList(const InstructionRefs& list, Listing listing) {
  // The listing choice reaches the implementation as a plain bool, true for Keep.
  impl_->assembleAsmList(list, listing == Listing::Keep);
}

void AWGAssembler::assembleAsmList(const std::vector<Assembler>& list, Listing listing) {
  // Wraps the plain vector in InstructionRefs, so both overloads share one encoding path.
  assembleAsmList(InstructionRefs(list), listing);
}

void AWGAssembler::assembleString(const std::string& text) { impl_->assembleString(text); }

void AWGAssembler::assembleFile(const std::string& path) { impl_->assembleFile(path); }

std::vector<std::shared_ptr<AsmExpression>> AWGAssembler::assembleStringToExpressionsVec(
    const std::string& text) {
  return impl_->assembleStringToExpressionsVec(text);
}

std::span<const std::uint32_t> AWGAssembler::getOpcode() const { return impl_->getOpcode(); }

std::string AWGAssembler::getReport() const { return impl_->getReport(); }

void AWGAssembler::printOpcode(std::int32_t offset, std::ostream& out) const {
  // The implementation takes the stream first and the offset second.
  impl_->printOpcode(out, offset);
}

void AWGAssembler::setMemoryOffset(std::uint32_t offset) { impl_->setMemoryOffset(offset); }

void AWGAssembler::writeToFile(const std::string& path) { impl_->writeToFile(path); }

}  // namespace vexil
