/*
 * Carries a serial line over Telnet with the COM port control option. open() connects through a
 * KTcpTransport, negotiates the options, sends the line settings and a purge, then waits, against
 * one shared deadline, until every setting has been answered and checks each answer. All incoming
 * bytes pass through take() and the takeByte state machine, which strips Telnet commands, replies
 * to option requests through takeOption and stores setting answers through takeSubnegotiation.
 * Only plain data reaches data_, from which read() and available() serve the caller. Outgoing data
 * goes through escaped() so that a data byte 0xFF cannot be read as a command.
 */
#include <algorithm>
#include <cerrno>
#include <iterator>
#include <kesto/KLineUrl.h>
#include <kesto/KRfc2217Transport.h>

namespace kesto {

namespace {

// Telnet (RFC 854, 856, 858) and its COM port control option (RFC 2217).
constexpr unsigned char interpretAsCommand = 255;
constexpr unsigned char dont = 254;
constexpr unsigned char doOption = 253;
constexpr unsigned char wont = 252;
constexpr unsigned char will = 251;
constexpr unsigned char subnegotiationBegin = 250;
constexpr unsigned char subnegotiationEnd = 240;
constexpr unsigned char binaryOption = 0;
constexpr unsigned char suppressGoAheadOption = 3;
constexpr unsigned char comPortOption = 44;
// A server's answer to a COM port command carries the command's number plus this.
constexpr unsigned char serverAnswerOffset = 100;

// The settings sent on open and the value each answer must carry.
struct ComPortSetting
{
    unsigned char command;
    const char* name;
};

constexpr ComPortSetting baudRateSetting = {1, "the baud rate"};
constexpr ComPortSetting lineSettings[] = {
    {2, "the data size"},   // 8 bits
    {3, "the parity"},      // 1: none
    {4, "the stop bits"},   // 1: one
    {5, "the flow control"} // 1: none
};
// Pairs with lineSettings index by index, each sent as a single byte; open() builds its expected
// answers from the two arrays together.
constexpr unsigned char lineSettingValues[] = {8, 1, 1, 1};
constexpr ComPortSetting purgeSetting = {12, "the purge"};
constexpr unsigned char purgeBothBuffers = 3;

// Binary transfer and suppress-go-ahead are accepted in both directions, but COM port control only
// on our side, since we are the client that sends its commands.
bool isUsedOption(unsigned char option, bool ours)
{
    return option == binaryOption || option == suppressGoAheadOption ||
           (ours && option == comPortOption);
}

// Four bytes, most significant first, as a COM port baud-rate value is carried: 9600 (0x2580)
// becomes 00 00 25 80.
std::string bigEndian(unsigned int value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// Doubles every 0xFF so the receiver reads it as one data byte and not as the start of a command:
// 41 FF becomes 41 FF FF.
std::string escaped(const std::string& bytes)
{
    std::string text;
    text.reserve(bytes.size() + 4);
    for (const char byte : bytes) {
        text.push_back(byte);
        if (static_cast<unsigned char>(byte) == interpretAsCommand)
            text.push_back(byte);
    }
    return text;
}

// Reads the bytes as an unsigned big-endian number for error messages, undoing bigEndian: 00 00 25
// 80 gives "9600", and a one-byte value gives its own number.
std::string numberText(const std::string& value)
{
    unsigned long number = 0;
    for (const char byte : value)
        number = number << 8 | static_cast<unsigned char>(byte);
    return std::to_string(number);
}

} // namespace

int KRfc2217Transport::open(const std::string& url, int baudRate)
{
    std::string error;
    const std::optional<KLineUrl> parsed = KLineUrl::parse(url, error);
    if (!parsed)
        return connection_.fail(EINVAL, error);
    // All parser and negotiation state is reset before connecting, so a reopen does not inherit
    // half a command, option flags or answers from the last session.
    data_.clear();
    state_ = State::Data;
    ours_.fill(false);
    servers_.fill(false);
    comPortAccepted_ = false;
    comPortRefused_ = false;
    for (auto& answer : answers_)
        answer.reset();
    if (const int code = connection_.connect(*parsed); code != 0)
        return code;
    const std::string& server = connection_.endpoint();
    // Both waits below share this one deadline, so option negotiation and the setting answers
    // together get a single connectDeadline.
    const auto deadline = KTcpTransport::Clock::now() + KTcpTransport::connectDeadline;

    // Every write failure during the handshake is reported as EBUSY with the same message.
    if (!sendCommand(will, comPortOption) || !sendCommand(will, binaryOption) ||
        !sendCommand(doOption, binaryOption))
        return connection_.fail(EBUSY, "in use by another program");
    if (!awaitUntil([this] { return comPortAccepted_ || comPortRefused_; }, deadline))
        return connection_.fail(connection_.hasHungUp() ? EBUSY : ETIMEDOUT,
                                connection_.hasHungUp()
                                    ? "in use by another program"
                                    : server + " does not speak COM port control (RFC 2217)");
    if (comPortRefused_)
        return connection_.fail(EPROTONOSUPPORT, server + " refused COM port control (RFC 2217)");

    struct Expected
    {
        ComPortSetting setting;
        std::string value;
    };
    // The value each setting is sent with is also the value its answer must carry; a server that
    // picks something else, such as another baud rate, makes open() fail with EINVAL.
    std::vector<Expected> expected = {
        {baudRateSetting, bigEndian(static_cast<unsigned>(baudRate))}};
    for (std::size_t i = 0; i < std::size(lineSettings); ++i)
        expected.push_back(
            {lineSettings[i], std::string(1, static_cast<char>(lineSettingValues[i]))});
    expected.push_back({purgeSetting, std::string(1, static_cast<char>(purgeBothBuffers))});
    for (const Expected& entry : expected)
        if (!sendComPortCommand(entry.setting.command, entry.value))
            return connection_.fail(EBUSY, "in use by another program");
    // The answer slot is the command number itself, since takeSubnegotiation stores the reply to
    // command c (sent back as c + 100) at answers_[c].
    const auto answered = [this, &expected] {
        return std::all_of(expected.begin(), expected.end(), [this](const Expected& entry) {
            return answers_[entry.setting.command].has_value();
        });
    };
    if (!awaitUntil(answered, deadline))
        return connection_.fail(connection_.hasHungUp() ? EBUSY : ETIMEDOUT,
                                connection_.hasHungUp()
                                    ? "in use by another program"
                                    : server + " did not confirm the line settings in time");
    for (const Expected& entry : expected) {
        const std::string& answer = *answers_[entry.setting.command];
        if (answer != entry.value)
            return connection_.fail(EINVAL, server + " set " + entry.setting.name + " to " +
                                                numberText(answer) + " instead of " +
                                                numberText(entry.value));
    }
    // What came before the purge was meant for an earlier user of the line.
    data_.clear();
    return 0;
}

// When take() reports the connection closed, the check is tried once more on what that last read
// delivered, so a server that answers and then hangs up still passes.
bool KRfc2217Transport::awaitUntil(const std::function<bool()>& check,
                                   KTcpTransport::Clock::time_point deadline)
{
    while (!check()) {
        // The server's last words before it closes count too.
        if (!connection_.awaitInput(deadline) || (!take() && !check()))
            return false;
    }
    return true;
}

bool KRfc2217Transport::sendCommand(unsigned char verb, unsigned char option)
{
    // The intended state is recorded before the request is written, so the server's matching reply
    // finds the option already in that state and takeOption does not answer it again; after WILL
    // 44, the server's DO 44 draws no reply.
    if (verb == will || verb == wont)
        ours_[option] = verb == will;
    else
        servers_[option] = verb == doOption;
    const char command[] = {static_cast<char>(interpretAsCommand), static_cast<char>(verb),
                            static_cast<char>(option)};
    return connection_.write(std::string(command, sizeof command));
}

bool KRfc2217Transport::sendComPortCommand(unsigned char command, const std::string& value)
{
    const std::string begin = {static_cast<char>(interpretAsCommand),
                               static_cast<char>(subnegotiationBegin),
                               static_cast<char>(comPortOption), static_cast<char>(command)};
    const std::string end = {static_cast<char>(interpretAsCommand),
                             static_cast<char>(subnegotiationEnd)};
    return connection_.write(begin + escaped(value) + end);
}

bool KRfc2217Transport::write(const std::string& bytes)
{
    return connection_.write(escaped(bytes));
}

bool KRfc2217Transport::take()
{
    std::vector<unsigned char> raw;
    const bool open = connection_.read(raw);
    for (const unsigned char byte : raw)
        takeByte(byte);
    return open;
}

// Telnet commands may be split across reads, since state_, verb_ and subnegotiation_ carry a
// partly read command from one call to the next.
void KRfc2217Transport::takeByte(unsigned char byte)
{
    switch (state_) {
    case State::Data:
        if (byte == interpretAsCommand)
            state_ = State::Command;
        else
            data_.push_back(byte);
        return;
    case State::Command:
        state_ = State::Data;
        if (byte == interpretAsCommand) {
            data_.push_back(byte);
        } else if (byte >= will && byte <= dont) {
            verb_ = byte;
            state_ = State::Option;
        } else if (byte == subnegotiationBegin) {
            subnegotiation_.clear();
            state_ = State::Subnegotiation;
        }
        // Any other command (no operation, go ahead, ...) means nothing on a serial line.
        return;
    case State::Option:
        state_ = State::Data;
        takeOption(verb_, byte);
        return;
    case State::Subnegotiation:
        if (byte == interpretAsCommand)
            state_ = State::SubnegotiationCommand;
        else
            subnegotiation_.push_back(static_cast<char>(byte));
        return;
    case State::SubnegotiationCommand:
        if (byte == interpretAsCommand) {
            subnegotiation_.push_back(static_cast<char>(byte));
            state_ = State::Subnegotiation;
        } else {
            // Any IAC inside a subnegotiation other than a doubled 0xFF or the end marker abandons
            // the subnegotiation, and what was gathered is dropped.
            state_ = State::Data;
            if (byte == subnegotiationEnd)
                takeSubnegotiation();
        }
        return;
    }
}

// Agrees to the options in use and declines the rest; an option already in the state asked
// for is not answered again, so that two sides never echo each other's requests for ever.
void KRfc2217Transport::takeOption(unsigned char verb, unsigned char option)
{
    if (option == comPortOption && verb == doOption)
        comPortAccepted_ = true;
    if (option == comPortOption && verb == dont)
        comPortRefused_ = true;
    switch (verb) {
    case will:
        if (!servers_[option])
            sendCommand(isUsedOption(option, false) ? doOption : dont, option);
        return;
    case wont:
        if (servers_[option])
            sendCommand(dont, option);
        return;
    case doOption:
        if (!ours_[option])
            sendCommand(isUsedOption(option, true) ? will : wont, option);
        return;
    case dont:
        if (ours_[option])
            sendCommand(wont, option);
        return;
    default:
        return;
    }
}

// Keeps the answers to the settings sent; line and modem state notices are not used.
void KRfc2217Transport::takeSubnegotiation()
{
    // The gathered bytes start with the option, then the command, then the value; for a baud-rate
    // answer these are 44, 101 and four value bytes.
    if (subnegotiation_.size() < 2 ||
        static_cast<unsigned char>(subnegotiation_[0]) != comPortOption)
        return;
    const auto command = static_cast<unsigned char>(subnegotiation_[1]);
    // Answers whose command minus 100 falls outside the 16 slots, and notices below 100, are
    // dropped.
    if (command < serverAnswerOffset ||
        static_cast<std::size_t>(command - serverAnswerOffset) >= answers_.size())
        return;
    answers_[command - serverAnswerOffset] = subnegotiation_.substr(2);
}

bool KRfc2217Transport::read(std::vector<unsigned char>& bytes)
{
    // Also hands over data decoded earlier, for example by available(), so no byte is lost between
    // the two calls.
    const bool open = take();
    bytes.insert(bytes.end(), data_.begin(), data_.end());
    data_.clear();
    return open;
}

int KRfc2217Transport::available()
{
    // Returns the number of decoded data bytes, so Telnet commands and doubled 0xFF bytes do not
    // count toward it.
    if (connection_.available() > 0)
        take();
    return static_cast<int>(data_.size());
}

} // namespace kesto
