// SPDX-FileCopyrightText: 2026 The KT-RV2 setup program developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What an RFC 2217 server may send, in any pieces, through the Telnet codec and the
// open's negotiation. However the stream is cut, the data bytes and the answers are
// the same as for the whole; the client agrees to nothing but binary, suppress-go-
// ahead and the COM-PORT option (a server's echo would bounce our frames back as the
// device's); what the codec and the negotiation hold stays bounded; an open counts
// as done only with the server's answers to every line setting at 9600 8N1, and one
// that is not done fails with a message when the server closes.
//
// Input: a byte choosing the pieces' sizes, then the server's bytes.
#include <QByteArray>
#include <cstddef>
#include <cstdint>

#include "check.h"
#include "serial/networkserialport.h"

using namespace ktrv2;

namespace {

using C = TelnetCodec;

// Every answer is a whole option command: IAC, a verb, an option; never an agreement
// to an option the client does not take.
void checkReply(const QByteArray& reply)
{
    FUZZ_CHECK(reply.size() % 3 == 0);
    for (qsizetype k = 0; k < reply.size(); k += 3) {
        const auto verb = static_cast<unsigned char>(reply[k + 1]);
        const auto option = static_cast<unsigned char>(reply[k + 2]);
        FUZZ_CHECK(static_cast<unsigned char>(reply[k]) == C::iac);
        FUZZ_CHECK(verb >= C::will && verb <= C::dont);
        if (verb == C::doo) FUZZ_CHECK(option == C::binary || option == C::sga);
        if (verb == C::will)
            FUZZ_CHECK(option == C::binary || option == C::sga || option == C::comPort);
    }
}

// The pieces of `in`: sizes from 1 to `most`, in turn.
template <typename F> void inPieces(const QByteArray& in, int most, F&& each)
{
    qsizetype at = 0;
    for (int k = 0; at < in.size(); ++k) {
        const qsizetype n = std::min<qsizetype>(1 + k % most, in.size() - at);
        each(in.mid(at, n));
        at += n;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const int most = 1 + data[0] % 16;
    const QByteArray in(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    // The codec: the whole stream at once, and in pieces.
    C whole;
    whole.greeting();
    const QByteArray wholeData = whole.feed(in);
    const QByteArray wholeReply = whole.takeReply();
    checkReply(wholeReply);
    FUZZ_CHECK(wholeData.size() <= in.size());

    C cut;
    cut.greeting();
    QByteArray cutData, cutReply;
    inPieces(in, most, [&](const QByteArray& piece) {
        cutData += cut.feed(piece);
        cutReply += cut.takeReply();
        FUZZ_CHECK(cut.heldBytes() <= 64);
    });
    FUZZ_CHECK(cutData == wholeData);
    FUZZ_CHECK(cutReply == wholeReply);
    FUZZ_CHECK(cut.comPortAgreed() == whole.comPortAgreed());
    FUZZ_CHECK(cut.comPortRefused() == whole.comPortRefused());
    for (const C::Command c : {C::setBaudRate, C::setDataSize, C::setParity, C::setStopSize,
                               C::setControl, C::purgeData})
        FUZZ_CHECK(cut.answer(c) == whole.answer(c));

    // Data bytes escaped as the client sends them come back as they were.
    C echo;
    FUZZ_CHECK(echo.feed(C::escape(in.constData(), in.size())) == in);

    // The open's negotiation over the same stream in pieces.
    using S = ComPortNegotiation::State;
    C codec;
    ComPortNegotiation open(codec, QStringLiteral("127.0.0.1 port 4001"));
    FUZZ_CHECK(!open.start().isEmpty());
    S last = open.state();
    inPieces(in, most, [&](const QByteArray& piece) {
        const S state = open.feed(piece);
        checkReply(codec.takeReply());
        if (last == S::done || last == S::failed) FUZZ_CHECK(state == last); // final
        last = state;
        FUZZ_CHECK(open.heldBytes() <= ComPortNegotiation::saidLimit + 256);
    });
    if (last == S::done) {
        FUZZ_CHECK(codec.comPortAgreed());
        const QByteArray baud = *codec.answer(C::setBaudRate);
        FUZZ_CHECK(baud.left(4) == QByteArray("\x00\x00\x25\x80", 4));
        FUZZ_CHECK(codec.answer(C::setDataSize)->left(1) == QByteArray(1, 8));
        FUZZ_CHECK(codec.answer(C::setParity)->left(1) == QByteArray(1, 1));
        FUZZ_CHECK(codec.answer(C::setStopSize)->left(1) == QByteArray(1, 1));
    }
    const S end = open.closed();
    FUZZ_CHECK(end == S::done || end == S::failed);
    FUZZ_CHECK((end == S::failed) == !open.failure().isEmpty());
    return 0;
}
