#include "core/AppArguments.h"
#include "cli/HeadlessCli.h"
#include "TestAppData.h"

#include <gtest/gtest.h>

TEST (AppArguments, VersionAndTokens)
{
    EXPECT_EQ (appVersionString(), "1.1.1-alpha");

    const auto tokens = tokeniseCommandLine ("  --a=\"x y\"\t--b \r\n\"c d\"e ");
    ASSERT_EQ (tokens.size(), 3);
    EXPECT_EQ (tokens[0], "--a=\"x y\"");
    EXPECT_EQ (tokens[1], "--b");
    EXPECT_EQ (tokens[2], "\"c d\"e");
}

TEST (AppArguments, Unquote)
{
    const std::vector<std::pair<const char*, const char*>> cases {
        { "  \"/tmp/my song.vlmx\"  ", "/tmp/my song.vlmx" },
        { "\"", "\"" },
        { "\"abc'", "\"abc'" },
        { "' x '", "x" },
        { "\"a\"b\"", "a\"b" },
        { "", "" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (unquoteArgument (in), juce::String (out)) << in;
}

TEST (AppArguments, SettingsTab)
{
    const std::vector<std::pair<const char*, int>> cases {
        { "", 0 }, { "audio", 0 }, { "ASIO", 0 }, { "PLUGINS", 1 }, { "vst", 1 }, { "rate-limit", 2 },
        { "ai", 3 }, { "general", -1 }, { "GENERAL", -1 }, { "keys", 4 }, { "9", 4 }, { "2", 2 }, { "-1", 0 }, { "bogus", 0 }, { "\"plugins\"", 1 },
        { "99999999999999", 4 },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (parseSettingsTab (in), out) << in;
}

TEST (AppArguments, SettingsDialogArgument)
{
    const std::vector<std::pair<const char*, std::optional<int>>> cases {
        { "", std::nullopt },
        { "--settings plugins", 1 },
        { "--settings=plugins", 1 },
        { "--settings --ui-size=1280x800", 0 },
        { "--settings-tab=7", 4 },
        { "--OPEN-SETTINGS=account", 2 },
        { "--open-settings", 0 },
        { "file.vlmx --settings \"ai\"", 3 },
        { "--open-settings=general", -1 },
        { "--settings general", -1 },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (settingsDialogArgument (in), out) << in;
}

TEST (AppArguments, UiSize)
{
    using Size = std::pair<int, int>;
    const std::vector<std::pair<const char*, Size>> cases {
        { "--ui-size=1000x800", { 0, 0 } },
        { "--ui-size=1280X800", { 1280, 800 } },
        { "--ui-size=1280x700", { 0, 0 } },
        { "--ui-size=abc", { 0, 0 } },
        { "--ui-size=1024x720x3", { 0, 0 } },
        { "--ui-size=900x900 --ui-size=1280x800", { 0, 0 } }, // only the first option counts
        { "", { 0, 0 } },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (uiSizeArgument (in), out) << in;
}

TEST (AppArguments, AuthTokens)
{
    const std::vector<std::pair<const char*, const char*>> cases {
        { "--jwt=AbC", "AbC" },
        { "--JWT=AbC", "AbC" },
        { "--auth-token= tok ", "tok" },
        { "velmora://auth?token=T1", "T1" },
        { "quenfield://x?desktopToken=D", "D" },
        { "https://example.invalid/cb?auth_token=A&x=1", "" }, // neither a listed scheme nor a token marker
        { "velmora://cb?x=1&auth_token=A", "A" },
        { "https://example.invalid/cb?other=1&jwt=J", "J" },
        { "other://x?foo=1", "" },
        { "other://xtoken=1", "" },
        { "velmora://auth?token=%20", "" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (commandLineAuthToken (in), juce::String (out)) << in;
}

TEST (AppArguments, ProjectFileArguments)
{
    velmora::test::ScopedAppData appData;
    const auto dir = appData.folder().getChildFile ("my songs");
    dir.createDirectory();
    const auto upper = dir.getChildFile ("A.VLMX");
    const auto other = dir.getChildFile ("b.txt");
    upper.replaceWithText ("{}");
    other.replaceWithText ("x");

    EXPECT_EQ (findProjectFileArgument (upper.getFullPathName()), upper); // unquoted path with a blank
    EXPECT_EQ (findProjectFileArgument ("--x \"" + upper.getFullPathName() + "\""), upper);
    EXPECT_EQ (findProjectFileArgument (other.getFullPathName()), juce::File());
    EXPECT_EQ (findProjectFileArgument ("--project=\"" + other.getFullPathName() + "\""), other);
    EXPECT_EQ (projectFileFromArgument ("song.txt"), juce::File());
    EXPECT_TRUE (projectFileFromArgument ("--open=x.mid").getFileName() == "x.mid");

    // Files that are not projects are named as given; options, URLs, folders, missing files and
    // projects are not.
    const auto midi = dir.getChildFile ("c.mid");
    midi.replaceWithText ("MThd");
    const auto quoted = [] (const juce::File& f) { return "\"" + f.getFullPathName() + "\""; };
    const std::vector<std::pair<juce::String, juce::StringArray>> cases {
        { other.getFullPathName(), { other.getFullPathName() } }, // unquoted path with a blank
        { quoted (other) + " " + quoted (upper) + " " + quoted (midi), { other.getFullPathName(), midi.getFullPathName() } },
        { quoted (upper), {} },
        { "--settings plugins velmora://auth?token=x " + quoted (dir), {} },
        { quoted (dir.getChildFile ("missing.txt")), {} },
        { "--project=" + quoted (other), {} },
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ (nonProjectFileArguments (line), expected) << line;
}

TEST (AppArguments, SmokeValueReaders)
{
    EXPECT_EQ (inspectPluginArgument ("--inspect-plugin=\"My Synth\""), "My Synth");
    EXPECT_EQ (inspectPluginUiArgument ("--inspect-plugin=a --inspect-plugin-ui=b"), "b");
    EXPECT_EQ (vstSwitchSmokeArgument ("--x"), "");
    EXPECT_TRUE (hasExportSmokeFlag ("--export-smoke-test=out"));
    EXPECT_TRUE (hasProjectSmokeFlag ("--PROJECT-SMOKE-TEST"));
    EXPECT_FALSE (hasProjectSmokeFlag ("x--project-smoke-test"));
    EXPECT_EQ (exportSmokeOutputArgument ("--export-smoke-test").getFileName(), "QuenfieldExportSmoke");
}

TEST (HeadlessCli, Recognition)
{
    const std::vector<std::pair<const char*, bool>> cases {
        { "--cli", true },
        { "--CLI=new", true },
        { "--cli=new velmora://auth?token=x", false },
        { "--clinic", false },
        { "", false },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (isCliInvocation (in), out) << in;
}

TEST (HeadlessCli, DispatchAndErrors)
{
    auto unknown = runHeadlessCliCommand ("--cli=nonsense");
    EXPECT_EQ (unknown.exitCode, HeadlessCli::badArguments);
    EXPECT_EQ (unknown.json["status"].toString(), "error");

    auto none = runHeadlessCliCommand ("--cli");
    EXPECT_EQ (none.exitCode, HeadlessCli::badArguments);

    auto version = runHeadlessCliCommand ("--cli=version");
    EXPECT_EQ (version.exitCode, HeadlessCli::ok);
    EXPECT_EQ (version.json["version"].toString(), "1.1.1-alpha");

    HeadlessCli::registerCommand ({ "throws", "", [] (const HeadlessCli::Arguments&) -> HeadlessCli::Result
                                    { throw std::runtime_error ("boom"); } });
    EXPECT_EQ (runHeadlessCliCommand ("--cli=throws").exitCode, HeadlessCli::crashed);

    const auto args = HeadlessCli::parseArguments ("--cli=export --out=\"a b.mid\" --force x");
    EXPECT_EQ (args.command, "export");
    EXPECT_EQ (args.get ("out"), "a b.mid");
    EXPECT_TRUE (args.has ("force"));
    EXPECT_EQ (args.positional[0], "x");
}

#include "core/SignInCallback.h"

TEST (DesktopSignInGuard, CallbackMustCarryTheStateOfARequestWeStarted)
{
    juce::int64 clock = 1000;
    DesktopSignInGuard guard ([&] { return clock; });

    EXPECT_FALSE (guard.acceptCallback ("velmora://auth?token=T&state=abc")) << "no sign-in was started";

    const auto state = guard.beginSignIn();
    ASSERT_EQ (state.length(), 32);
    EXPECT_TRUE (state.containsOnly ("0123456789abcdef"));
    EXPECT_NE (state, DesktopSignInGuard().beginSignIn());

    EXPECT_FALSE (guard.acceptCallback ("velmora://auth?token=T"));
    EXPECT_FALSE (guard.acceptCallback ("velmora://auth?token=T&state=" + state.toUpperCase()));
    EXPECT_FALSE (guard.acceptCallback ("velmora://auth?token=T&state=" + state.dropLastCharacters (1)));
    EXPECT_TRUE (guard.hasPendingRequest()) << "a wrong state leaves the request in place";
    EXPECT_TRUE (guard.acceptCallback ("\"velmora://auth?token=T&state=" + state + "\""));
    EXPECT_FALSE (guard.acceptCallback ("velmora://auth?token=T&state=" + state)) << "used up";

    const auto late = guard.beginSignIn();
    clock += DesktopSignInGuard::requestLifetimeMs + 1;
    EXPECT_FALSE (guard.acceptCallback ("velmora://auth?token=T&state=" + late));
    EXPECT_FALSE (guard.hasPendingRequest());
}
