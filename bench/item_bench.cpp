// Items as a peer's request makes them: a bag of N distinct names filled in order, and the
// conversion of a request body of N distinct elements into its item tree (what the cooperation
// server does on the GUI thread for every request). Goal: linear in N, well under a second at
// the request limit of 100,000 elements.
#include <benchmark/benchmark.h>

#include <string>

#include "core/Item.h"
#include "core/ItemXml.h"
#include "core/MemoryStream.h"

namespace {

std::u16string NameOf(int i) {
    std::string n(1, 'N');
    n += std::to_string(i);
    return std::u16string(n.begin(), n.end());
}

void BM_ItemFilledWithDistinctNames(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        com::DispPtr item = core::NewItem();
        for (int i = 0; i < count; ++i) {
            com::Variant value(int32_t{i});
            core::PutItemProperty(item, NameOf(i).c_str(), &value);
        }
        benchmark::DoNotOptimize(item.Get());
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_ItemFilledWithDistinctNames)->RangeMultiplier(4)->Range(1000, 64000)->Complexity();

void BM_RequestBodyToItems(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::string body = "<Request><Method>Echo</Method><RequestList>";
    for (int i = 0; i < count; ++i) {
        std::string n(1, 'N');
        n += std::to_string(i);
        body.append("<").append(n).append(">").append(std::to_string(i));
        body.append("</").append(n).append(">");
    }
    body += "</RequestList></Request>";
    for (auto _ : state) {
        core::CMemoryStream* raw = nullptr;
        core::CreateMemoryStream(&raw);
        com::Ptr<IStream> stream(static_cast<IStream*>(raw));
        ULONG written = 0;
        stream->Write(body.data(), static_cast<ULONG>(body.size()), &written);
        stream->Seek(0, STREAM_SEEK_SET, nullptr);
        com::DispPtr request;
        core::LoadItemFromXml(stream, u"Request", request.Out(),
                              core::ItemXmlLimits{100000, 32});
        benchmark::DoNotOptimize(request.Get());
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_RequestBodyToItems)->RangeMultiplier(4)->Range(1000, 64000)->Complexity();

}  // namespace
