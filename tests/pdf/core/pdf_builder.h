// Builds small PDF files as byte strings for the document tests: objects with their offsets, a
// classic cross-reference table or an XRef stream, object streams, incremental updates.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace pdftest {

class PdfBuilder {
public:
    explicit PdfBuilder(const std::string& header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n") : Data(header) {}

    // "n g obj" LF body LF "endobj" LF at the current end; remembers the offset.
    PdfBuilder& Object(int number, const std::string& body, int generation = 0)
    {
        Offsets[number] = Data.size();
        Generations[number] = generation;
        Data += std::to_string(number) + " " + std::to_string(generation) + " obj\n" + body + "\nendobj\n";
        return *this;
    }

    // A stream object whose /Length is the true length unless lengthText is given.
    PdfBuilder& Stream(int number, const std::string& dictEntries, const std::string& bytes,
                       const std::string& lengthText = "")
    {
        const std::string length = lengthText.empty() ? std::to_string(bytes.size()) : lengthText;
        return Object(number, "<< " + dictEntries + " /Length " + length + " >>\nstream\n" + bytes + "\nendstream");
    }

    // The usual catalog (1), page tree (2) and n pages (3..n+2), each page with empty contents.
    PdfBuilder& SimpleDocument(int pages)
    {
        Object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        std::string kids;
        for (int i = 0; i < pages; ++i)
            kids += std::to_string(3 + i) + " 0 R ";
        Object(2, "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [ " + kids + "] >>");
        for (int i = 0; i < pages; ++i)
            Object(3 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
        return *this;
    }

    int Size() const { return Offsets.empty() ? 1 : Offsets.rbegin()->first + 1; }

    // A classic table over every object written since the last section (all of them for the
    // first), with the trailer entries given; ends the file with startxref and %%EOF.
    size_t XRefTable(const std::string& trailerEntries, const std::string& eol = " \n")
    {
        const size_t pos = Data.size();
        std::string table = "xref\n";
        std::vector<int> numbers;
        for (const auto& [n, off] : Offsets) {
            if (off >= SectionStart)
                numbers.push_back(n);
        }
        if (SectionStart == 0) {
            table += "0 " + std::to_string(Size()) + "\n" + Entry(0, 65535, 'f', eol);
            for (int n = 1; n < Size(); ++n) {
                if (Offsets.count(n))
                    table += Entry(Offsets[n], Generations[n], 'n', eol);
                else
                    table += Entry(0, 0, 'f', eol);
            }
        } else {
            for (int n : numbers)
                table += std::to_string(n) + " 1\n" + Entry(Offsets[n], Generations[n], 'n', eol);
        }
        Data += table + "trailer\n<< /Size " + std::to_string(Size()) + " " + trailerEntries + " >>\n";
        EndFile(pos);
        return pos;
    }

    // An XRef stream (object number given) with W [1 4 2], uncompressed; compressed entries map
    // an object number to (object stream number, index).
    size_t XRefStream(int number, const std::string& dictEntries,
                      const std::map<int, std::pair<int, int>>& compressed = {})
    {
        const size_t pos = Data.size();
        Offsets[number] = pos;
        Generations[number] = 0;
        int size = Size();
        for (const auto& [n, where] : compressed)
            size = std::max(size, n + 1);
        std::string rows;
        for (int n = 0; n < size; ++n) {
            if (compressed.count(n))
                rows += Row(2, static_cast<uint32_t>(compressed.at(n).first), compressed.at(n).second);
            else if (Offsets.count(n) && Offsets[n] >= SectionStart)
                rows += Row(1, static_cast<uint32_t>(Offsets[n]), Generations[n]);
            else
                rows += Row(0, 0, n == 0 ? 65535 : 0);
        }
        Data += std::to_string(number) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size) +
                " /W [1 4 2] /Length " + std::to_string(rows.size()) + " " + dictEntries + " >>\nstream\n" +
                rows + "\nendstream\nendobj\n";
        EndFile(pos);
        return pos;
    }

    // An object stream holding the given objects (number, text), uncompressed; type is its /Type.
    PdfBuilder& ObjectStream(int number, const std::vector<std::pair<int, std::string>>& objects,
                             const std::string& extra = "", const std::string& type = "ObjStm")
    {
        std::string header;
        std::string body;
        for (const auto& [n, text] : objects) {
            header += std::to_string(n) + " " + std::to_string(body.size()) + " ";
            body += text + "\n";
        }
        return Stream(number,
                      "/Type /" + type + " /N " + std::to_string(objects.size()) + " /First " +
                          std::to_string(header.size()) + " " + extra,
                      header + body);
    }

    // Starts an incremental update: the next section lists only objects written from here on.
    void BeginUpdate() { SectionStart = Data.size(); }

    std::string Data;
    std::map<int, size_t> Offsets;
    std::map<int, int> Generations;

private:
    static std::string Entry(size_t offset, int generation, char type, const std::string& eol)
    {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%010zu %05d %c", offset, generation, type);
        return std::string(buf) + eol;
    }

    static std::string Row(int type, uint32_t f2, int f3)
    {
        std::string r(1, static_cast<char>(type));
        for (int shift = 24; shift >= 0; shift -= 8)
            r += static_cast<char>((f2 >> shift) & 0xFF);
        r += static_cast<char>((f3 >> 8) & 0xFF);
        r += static_cast<char>(f3 & 0xFF);
        return r;
    }

    void EndFile(size_t xrefPos) { Data += "startxref\n" + std::to_string(xrefPos) + "\n%%EOF\n"; }

    size_t SectionStart = 0;
};

}  // namespace pdftest
