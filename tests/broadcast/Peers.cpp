/*
 * Starts real outside programs on the loopback address as peers for the broadcast tests: an
 * Icecast server, a stunnel TLS front, certificates made by openssl, and ffprobe as a listener. A
 * server peer picks a free port, writes its configuration into its own temporary folder, starts
 * the process and waits until the port accepts connections. Constructors report trouble through
 * up, ready or failure and not by throwing, so a test must look at these before it relies on a
 * peer. Destructors kill the process first, and the folder goes after that.
 */
#include "tests/broadcast/Peers.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/Processes.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvan::peers
{
namespace
{
bool runningAsRoot()
{
    return geteuid() == 0;
}

// icecast2 refuses to run as root; it then drops to the Debian package's own user.
void handOverToIcecastUser(const juce::File& file)
{
    // Without root a process cannot give files away, and the server then runs as the current user
    // anyway.
    if (!runningAsRoot())
        return;
    // getpwnam returns null where the user does not exist, and the file then keeps its owner.
    if (const auto* user = getpwnam("icecast2"))
        if (chown(file.getFullPathName().toRawUTF8(), user->pw_uid, user->pw_gid) != 0)
            return;
}
} // namespace

// Below the system's ephemeral range, so no outgoing connection takes the port between
// the check and its use.
int freePort()
{
    juce::Random random;
    for (int tries = 0; tries < 200; ++tries)
    {
        // Gives 12000 to 19999, which does not overlap the range used by freePortPair.
        const int port = 12000 + random.nextInt(8000);
        juce::StreamingSocket probe;
        if (probe.createListener(port, "127.0.0.1"))
            return port;
    }
    // 0 means that no port was found in 200 tries.
    return 0;
}

int freePortPair()
{
    juce::Random random;
    for (int tries = 0; tries < 200; ++tries)
    {
        // The even base, 20000 to 31998, means two pairs are either the same or fully apart. The
        // highest port is 31999, below 32768, where Linux's ephemeral range starts by default.
        const int port = 20000 + 2 * random.nextInt(6000);
        juce::StreamingSocket first, second;
        // Both listeners are open at the same time, so the pair counts only if the two ports are
        // free together. Returning closes them for the real server.
        if (first.createListener(port, "127.0.0.1") && second.createListener(port + 1, "127.0.0.1"))
            return port;
    }
    return 0;
}

// Makes a real connection and drops it, so the peer sees a short-lived client; waitForListener
// avoids that. The deadline is checked between tries, so a call can run over by about one connect
// and one sleep.
bool waitForPort(int port, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (juce::Time::getMillisecondCounter() < deadline)
    {
        juce::StreamingSocket socket;
        if (socket.connect("127.0.0.1", port, 200))
            return true;
        juce::Thread::sleep(50);
    }
    return false;
}

namespace
{
// Whether /proc/net/tcp or tcp6 lists a socket in the LISTEN state (0A) on the port. The
// tables are read to their end: the kernel reports their size as 0.
bool isListening(int port)
{
    char localPort[8];
    // The tables show ports as four upper-case hex digits, so port 8000 is searched for as
    // ":1F40".
    std::snprintf(localPort, sizeof(localPort), ":%04X", port);
    for (const auto* table : {"/proc/net/tcp", "/proc/net/tcp6"})
    {
        std::ifstream rows(table);
        std::string row;
        while (std::getline(rows, row))
        {
            std::istringstream fields(row);
            std::string slot, local, remote, state;
            if (!(fields >> slot >> local >> remote >> state))
                continue;
            // Comparing just the last five characters works for the short IPv4 and the long IPv6
            // addresses alike. The size check keeps the subtraction from going below zero, and the
            // state leaves out plain connections on the same port. The heading row fails the state
            // check.
            if (local.size() > 5 && local.compare(local.size() - 5, 5, localPort) == 0 && state == "0A")
                return true;
        }
    }
    return false;
}
} // namespace

// Reads the kernel's tables and never connects, so it suits a listener that must not see an extra
// client. It looks at least once, even with a timeout of 0.
bool waitForListener(int port, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!isListening(port))
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        juce::Thread::sleep(20);
    }
    return true;
}

SharedFolder::SharedFolder()
{
    folder = juce::File::createTempFile("zorvan-peer");
    folder.createDirectory();
    // Lets other users enter and read the folder, which the server needs once it has dropped from
    // root to its own user.
    chmod(folder.getFullPathName().toRawUTF8(), 0755);
}

SharedFolder::~SharedFolder()
{
    folder.deleteRecursively();
}

// Gives up after three attempts and leaves up false. The log folder is shared by the attempts and
// must be handed over before the first start, or a server that dropped root could not write there.
Icecast::Icecast(const Settings& settings)
{
    const auto logs = folder.path().getChildFile("log");
    logs.createDirectory();
    handOverToIcecastUser(logs);

    // A busy machine occasionally hands the same port to someone else in between, so a
    // start that does not come up is tried again on another pair of ports.
    for (int attempt = 0; attempt < 3 && !up; ++attempt)
    {
        // An earlier attempt may still be running on its old ports.
        if (process != nullptr)
            process->kill();
        process = std::make_unique<ToolProcess>();
        listenPort = freePortPair();
        // A port of 0 means no pair was free, and start is then not called.
        up = listenPort > 0 && start(settings, logs);
    }
}

// Rewrites the configuration for the current pair: listenPort takes ordinary Icecast sources and
// listeners, and the port after it speaks the Shoutcast way for the one mount in the settings.
// Password and mount go into the XML unescaped, so they must not contain characters such as & or
// <.
bool Icecast::start(const Settings& settings, const juce::File& logs)
{
    // Changing user works just for root, so the element is left out otherwise.
    const juce::String owner =
        runningAsRoot() ? "<changeowner><user>icecast2</user><group>icecast</group></changeowner>" : "";
    const auto config = folder.path().getChildFile("icecast.xml");
    config.replaceWithText(
        "<icecast><location>loopback</location><admin>test@localhost</admin>"
        "<limits><clients>20</clients><sources>4</sources><queue-size>524288</queue-size>"
        "<client-timeout>30</client-timeout><header-timeout>15</header-timeout>"
        "<source-timeout>10</source-timeout><burst-size>65535</burst-size></limits>"
        "<authentication><source-password>" +
        settings.sourcePassword +
        "</source-password><admin-user>admin</admin-user><admin-password>admin-pw</admin-password>"
        "</authentication><hostname>127.0.0.1</hostname>"
        "<listen-socket><port>" +
        juce::String(listenPort) +
        "</port><bind-address>127.0.0.1</bind-address></listen-socket>"
        "<listen-socket><port>" +
        juce::String(listenPort + 1) +
        "</port><bind-address>127.0.0.1</bind-address><shoutcast-compat>1</shoutcast-compat></listen-socket>"
        "<shoutcast-mount>" +
        settings.shoutcastMount +
        "</shoutcast-mount><fileserve>1</fileserve>"
        "<paths><basedir>/usr/share/icecast2</basedir><logdir>" +
        logs.getFullPathName() +
        "</logdir><webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>"
        "</paths><logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel>"
        "</logging><security><chroot>0</chroot>" +
        owner + "</security></icecast>\n");

    const auto program = fixtures::findOnPath("icecast2");
    if (program.isEmpty() || !process->start({program, "-c", config.getFullPathName()}))
        return false;
    // Both ports must answer. The second wait starts after the first succeeds, so one attempt can
    // take about ten seconds.
    return waitForPort(listenPort, 5000) && waitForPort(listenPort + 1, 5000);
}

// Members are destroyed after this body, so the server is gone before its folder is deleted.
Icecast::~Icecast()
{
    if (process != nullptr)
        process->kill();
}

// The path follows the logdir and errorlog settings in the configuration. The text is empty while
// the log does not exist.
juce::String Icecast::errorLog() const
{
    return folder.path().getChildFile("log/error.log").loadFileAsString();
}

// Makes a test CA, a localhost certificate signed by it, and a self-signed one for the same name.
// A client that trusts just ca.pem should accept the first and refuse the second, with the name
// making no difference.
TestCertificates::TestCertificates()
{
    const auto in = [this](const char* name) { return folder.path().getChildFile(name).getFullPathName(); };
    const auto run = [this](const juce::StringArray& arguments)
    {
        const auto result = fixtures::runProgram(arguments, 30000);
        if (result.exitCode != 0)
            failure << arguments.joinIntoString(" ") << ": " << result.output << "\n";
        return result.exitCode == 0;
    };

    // Must be written before the signing step, which reads it: openssl x509 does not copy
    // extensions from the request by default.
    folder.path()
        .getChildFile("server.ext")
        .replaceWithText("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
                         "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");

    // The order matters, as signing needs the CA files from the first command and the request from
    // the second. The chain stops at the first failure, so failure holds the output of that
    // command alone.
    ready = run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                 "/CN=Zorvan Test CA", "-keyout", in("ca.key"), "-out", in("ca.pem")}) &&
            run({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=localhost", "-keyout",
                 in("server.key"), "-out", in("server.csr")}) &&
            run({"openssl", "x509", "-req", "-in", in("server.csr"), "-CA", in("ca.pem"), "-CAkey", in("ca.key"),
                 "-CAcreateserial", "-days", "2", "-extfile", in("server.ext"), "-out", in("server.pem")}) &&
            run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost",
                 "-addext", "subjectAltName=DNS:localhost", "-keyout", in("self.key"), "-out", in("self.pem")});
}

// Accepts TLS on its own port and passes the plain bytes to targetPort. It makes one attempt, and
// up stays false if that fails.
Stunnel::Stunnel(const juce::File& certificate, const juce::File& key, int targetPort)
{
    listenPort = freePort();
    const auto config = folder.path().getChildFile("stunnel.conf");
    // Staying in the foreground keeps stunnel the process that was started, so killing it in the
    // destructor works. The empty pid setting means no pid file is written.
    config.replaceWithText("foreground = yes\npid =\nsyslog = no\ndebug = 3\n[source]\naccept = 127.0.0.1:" +
                           juce::String(listenPort) + "\nconnect = 127.0.0.1:" + juce::String(targetPort) +
                           "\ncert = " + certificate.getFullPathName() + "\nkey = " + key.getFullPathName() + "\n");
    // Debian installs the program as stunnel4, other systems as stunnel.
    auto program = fixtures::findOnPath("stunnel4");
    if (program.isEmpty())
        program = fixtures::findOnPath("stunnel");
    if (program.isEmpty() || !process.start({program, config.getFullPathName()}))
        return;
    up = waitForPort(listenPort, 10000);
}

Stunnel::~Stunnel()
{
    process.kill();
}

// Prints one line per stream. The exit code is not passed on, so a caller has to judge by the
// text.
juce::String probeStreams(const juce::String& input, int timeoutMs)
{
    return fixtures::runProgram({"ffprobe", "-v", "error", "-show_entries",
                                 "stream=codec_type,codec_name,sample_rate,channels", "-of", "compact", input},
                                timeoutMs)
        .output;
}
} // namespace zorvan::peers
