#include "engine/message_texts.h"

const char kVersionMessage[] = "Windows95/98およびWindowsNT4.0以降にのみ対応しています。";
const char kOutOfMemory[] =
    "メモリが足りません。他のアプリケーションを終了してから、もう一度行ってください。";
const char kDamagedPackage[] = "この実行ファイルが壊れている可能性があります。";

const char kRegistryError[] =
    "レジストリ情報を取得できませんでした。もう一度、対応アプリケーションを入れなおしてください。";
const char kFileOpenError[] =
    "ファイルオープンエラー。もう一度、対応アプリケーションを入れなおしてください。";
const char kReinstallQuestion[] = "すでにインストールされています。\nもう一度インストールしますか？";
const char kChooseFolderPrompt[] = "解凍するフォルダを選択してください";
const char kBrowserTitle[] = "フォルダを選択してください";
const char kAbortQuestion[] = "解凍を中止しますか？";
const char kNoFreeSpace[] = "ディスクの空き容量が足りません。";

const char kCreateFailed[] = "ファイルの作成に失敗しました。";
const char kDataFailed[] = "データの解凍に失敗しました。";
const char kDecoderError[] = "Unpackdatafile:内部エラーです。サポートにご連絡ください。";
const char kRegistryFailed[] =
    "レジストリの登録が失敗しました。もう一度、対応アプリケーションを入れなおしてください。";
const char kLogFailed[] = "ファイルが開けませんでした。\nすべてのアプリケーションを終了してください。";
const char kExtractFinished[] = "解凍を終了しました。";
const char kExtractFailed[] = "解凍に失敗しました。";
const char kExtractCancelled[] = "解凍を中止しました。";

const char kInterruptedUndone[] = "前回中断されたインストールを元に戻しました。";
const char kInterruptedCompleted[] = "前回中断されたインストールを完了しました。";
const char kInterruptedLeftOver[] =
    "前回中断されたインストールを元に戻せませんでした。\n"
    "すべてのアプリケーションを終了してから、もう一度行ってください。";

const char kJournalSetAside[] =
    "前回のインストールの記録が使えないため、「%s」に名前を変えて残しました。";

const char kLaunchFailed[] = "「%s」起動に失敗しました。";
