// The movie builder's core: identifiers, frames, the object list written as
// a body, versions, placements, sprites and the action-script builder.
#include <gtest/gtest.h>

#include "movie/action_script.h"
#include "movie/flash_movie.h"
#include "movie/fonts.h"
#include "movie/images.h"
#include "movie/shapes.h"
#include "movie/texts.h"
#include "movie/sprites.h"
#include "swf/control_tags.h"
#include "swf/do_action.h"
#include "swf/reader.h"
#include "swf/sound_tags.h"
#include "test_util.h"

namespace {

// The body is the run of tags without the file header, so the expected bytes in the tests below
// start at the first tag.
Bytes Body(TFlashMovie& movie) {
    movie.MakeStream();
    return movie.GetBodyStream().Bytes();
}

// Takes the common base class, so a built movie and a reader can be compared by the same means. It
// does not make the body: the caller runs MakeStream first.
Bytes Saved(TBasedSWFStream& movie) {
    TMemoryStream out;
    movie.SaveToStream(out);
    return out.Bytes();
}

// The tags are parsed here, while the local input stream still exists, so callers get a reader
// whose tag objects are ready to search.
std::unique_ptr<TSWFStreamReader> ReadBack(const Bytes& file) {
    TMemoryStream in(file);
    auto reader = TSWFStreamReader::CreateFromStream(in);
    reader->ParseTags(true, true);
    return reader;
}

}  // namespace

TEST(FlashMovie, BodiesFramesAndEnd) {
    TFlashMovie empty(0, 0, 550, 400, 12, true);
    // Two zero bytes are the End tag, code 0 and length 0. An empty movie is that tag alone.
    EXPECT_EQ(ToHex(Body(empty)), "00 00");
    EXPECT_EQ(empty.FrameCount, 0);

    // Placements without ShowFrame get one frame before End.
    TFlashMovie placed(0, 0, 550, 400, 12, true);
    TFlashSprite* sprite = placed.AddSprite();
    placed.PlaceObject(sprite, 1);
    Bytes body = Body(placed);
    EXPECT_EQ(placed.FrameCount, 1);
    // The tag code sits above six bits of length, so ShowFrame, code 1 with no body, is 0x0040 and
    // is stored as 40 00. End follows as 00 00.
    EXPECT_EQ(ToHex(Bytes(body.end() - 4, body.end())), "40 00 00 00");

    // Only definitions: no frame.
    TFlashMovie defined(0, 0, 550, 400, 12, true);
    defined.AddSprite();
    Body(defined);
    EXPECT_EQ(defined.FrameCount, 0);

    // An object list that already ends in End gets no second one.
    TFlashMovie ended(0, 0, 550, 400, 12, true);
    ended.ShowFrame();
    ended.AddObject(std::make_unique<TSWFEnd>());
    EXPECT_EQ(ToHex(Body(ended)), "40 00 00 00");

    // ShowFrame(3): one label and one action block, then three frames.
    TFlashMovie frames(0, 0, 550, 400, 12, true);
    frames.FrameLabel = "start";
    frames.GetFrameActions().Stop();
    frames.ShowFrame(3);
    // A count of 0 still adds one frame. The list then holds the label, the action block and 3 + 1
    // ShowFrame tags, six objects in all.
    frames.ShowFrame(0);
    auto& list = frames.GetObjectList();
    ASSERT_EQ(list.size(), 6u);
    EXPECT_NE(dynamic_cast<TSWFFrameLabel*>(list[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<TFlashActionScript*>(list[1].get()), nullptr);
    EXPECT_EQ(frames.FrameCount, 4);
    Body(frames);
    // Making the body must not count the frames a second time.
    EXPECT_EQ(frames.FrameCount, 4);
    // The label and the action block take indexes 0 and 1, so the second frame's ShowFrame is at
    // index 3. A frame number past the end gives the last ShowFrame, index 5.
    EXPECT_EQ(frames.GetFrameTagIndex(2), 3);
    EXPECT_EQ(frames.GetFrameTagIndex(9), 5);
}

TEST(FlashMovie, IdentifiersAndTheirEnd) {
    TFlashMovie movie(0, 0, 100, 100, 12, true);
    EXPECT_EQ(movie.AddSprite()->GetCharacterId(), 1);
    EXPECT_EQ(movie.AddSprite()->GetCharacterId(), 2);
    // The typed list finds a sprite by its identifier, here the one added last.
    EXPECT_EQ(movie.GetSprites().FindById(2), movie.GetSprites().Last());
    // Clearing the movie also restarts the numbering, so the next sprite is number 1 again.
    movie.Clear();
    EXPECT_EQ(movie.AddSprite()->GetCharacterId(), 1);
    // 0xFFFF is the largest identifier that fits in 16 bits. It can still be given out; the
    // request after it must raise an error instead of wrapping to 0.
    movie.SetNextCharacterId(0xFFFF);
    EXPECT_EQ(movie.AddSprite()->GetCharacterId(), 0xFFFF);
    try {
        movie.AddSprite();
        FAIL() << "the 16-bit identifier space ran out without an error";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("identifiers"), std::string::npos);
    }
    // Two sprites were added since Clear, numbers 1 and 0xFFFF. The failed call must not leave a
    // third one in the list.
    EXPECT_EQ(movie.GetSprites().Count(), 2);
}

TEST(FlashMovie, VersionRisesToWhatObjectsNeed) {
    TFlashMovie movie(0, 0, 550, 400, 12, true);
    TFlashSprite* sprite = movie.AddSprite();
    // Blend mode 2 needs the PlaceObject3 tag, which came with version 8. The movie's version is
    // raised when the body is made, so it is read only after Body.
    movie.PlaceObject(sprite, 1)->SetBlendMode(2);
    Body(movie);
    EXPECT_EQ(movie.Version, 8);

    TFlashMovie newer(0, 0, 550, 400, 12, true);
    // A version already above the need stays: the result is the higher of the two, 9 against 8.
    newer.SetVersion(9);
    newer.PlaceObject(newer.AddSprite(), 1)->SetBlendMode(2);
    Body(newer);
    EXPECT_EQ(newer.Version, 9);
}

TEST(FlashMovie, PlacementsChooseTheirTag) {
    TFlashMovie movie(0, 0, 550, 400, 12, true);
    TFlashSprite* sprite = movie.AddSprite();
    TFlashPlaceObject* plain = movie.PlaceObject(sprite, 1);
    plain->SetTranslate(0, 0);
    // A new placement without a matrix stands at the origin anyway, so a translation of zero
    // writes none.
    EXPECT_FALSE(plain->Tag().HasMatrix);
    // For a move, a missing matrix means that the object stays where it is. Moving it to 0, 0
    // therefore has to write the matrix, although the same values were left out above.
    plain->SetMove(true);
    plain->SetTranslate(0, 0);
    EXPECT_TRUE(plain->Tag().HasMatrix);
    plain->SetTranslate(10, 5);
    // 10 and 5 pixels at 20 twips each make 200 and 100.
    EXPECT_EQ(plain->Tag().GetMatrix().TranslateX, 200);
    EXPECT_EQ(plain->Tag().GetMatrix().TranslateY, 100);

    // Code 26 is PlaceObject2 and 70 is PlaceObject3. Blend mode 1 is the normal one and needs no
    // newer tag, and clip actions raise the version to 5 but keep the older tag.
    struct Case {
        const char* name;
        void (*setup)(TFlashPlaceObject&);
        int version;
        uint16_t code;
    } cases[] = {
        {"plain", [](TFlashPlaceObject&) {}, 3, 26},
        {"blend 1", [](TFlashPlaceObject& p) { p.SetBlendMode(1); }, 3, 26},
        {"blend 2", [](TFlashPlaceObject& p) { p.SetBlendMode(2); }, 8, 70},
        {"cache", [](TFlashPlaceObject& p) { p.SetCacheAsBitmap(true); }, 8, 70},
        {"clip actions", [](TFlashPlaceObject& p) { p.GetReleaseActions()->Stop(); }, 5, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The placement stands outside the movie's object list, so each case starts from fresh
        // settings and can be written alone.
        TFlashPlaceObject place(&movie, sprite, 3);
        c.setup(place);
        EXPECT_EQ(place.RequiredVersion(), c.version);
        TMemoryStream out;
        TBitsEngine be(out);
        place.WriteTag(be);
        // A tag starts with a 16-bit little-endian number: the low six bits are the length, the
        // upper ten the code. Code 26 gives 26 * 64 = 1664 plus the length, and the shift by 6
        // brings back 26.
        uint16_t header = static_cast<uint16_t>(out.Bytes()[0] | out.Bytes()[1] << 8);
        EXPECT_EQ(header >> 6, c.code);
    }

    // Clip actions belong to placements of sprites only.
    TFlashSprite* inner = movie.AddSprite();
    TFlashPlaceObject* ofSprite = movie.PlaceObject(inner, 4);
    EXPECT_NE(ofSprite->FindClipActions(6, true), nullptr);
    EXPECT_EQ(ofSprite->FindClipActions(6, false), ofSprite->FindClipActions(6, true));
    // 40 is no clip event, so null comes back even though the call asks for a record to be added.
    EXPECT_EQ(ofSprite->FindClipActions(40, true), nullptr);
    // This placement names only a depth and has no sprite to carry clip actions.
    TFlashPlaceObject* ofNothing = movie.PlaceDepth(5);
    EXPECT_EQ(ofNothing->FindClipActions(6, true), nullptr);
}

TEST(FlashSprite, FramesOrderAndDefinitionsFirst) {
    TFlashMovie movie(0, 0, 550, 400, 12, true);
    TFlashSprite* sprite = movie.AddSprite();
    TFlashSprite* later = movie.AddSprite();  // defined after the sprite that uses it
    // Placing a sprite inside another one moves its definition ahead of the user's in the movie's
    // list. Without that, the file would refer to a character not yet defined.
    sprite->PlaceObject(later, 1);
    auto& list = movie.GetObjectList();
    EXPECT_EQ(list[0].get(), later);
    EXPECT_EQ(list[1].get(), sprite);

    // A sprite written without ShowFrame has one frame ending ShowFrame, End.
    TMemoryStream out;
    TBitsEngine be(out);
    later->WriteTag(be);
    EXPECT_EQ(later->GetFrameCount(), 1);
    Bytes record = out.Bytes();
    // The header C8 09 is 0x09C8, which is code 39 and length 8. The eight bytes are identifier 2,
    // frame count 1, ShowFrame and End.
    EXPECT_EQ(ToHex(record), "C8 09 02 00 01 00 40 00 00 00");

    // In a sprite the frame actions come before the label.
    sprite->GetFrameActions().Stop();
    sprite->FrameLabel = "here";
    sprite->ShowFrame(2);
    auto& tags = sprite->GetControlTags();
    // The five tags are the placement made earlier, the actions, the label and two ShowFrame tags.
    // As in the movie, a count of 2 repeats only the frames, not what belongs to the first.
    ASSERT_EQ(tags.size(), 5u);
    EXPECT_NE(dynamic_cast<TFlashActionScript*>(tags[1].get()), nullptr);
    EXPECT_NE(dynamic_cast<TSWFFrameLabel*>(tags[2].get()), nullptr);
    EXPECT_EQ(sprite->GetFrameCount(), 2);
}

TEST(ActionScriptBuilder, PushMergingAndOperands) {
    TFlashMovie movie(0, 0, 100, 100, 12, true);
    TFlashActionScript script(&movie);
    script.Push({1}, {7});
    // The second list gives the type of each value: 7 is an integer, 0 a string, 5 a boolean. A
    // push that directly follows another joins it, so there is one action with two values.
    script.Push({"a"}, {0});
    ASSERT_EQ(script.ActionList().Count(), 1u);
    EXPECT_EQ(static_cast<TSWFActionPush*>(script.GetAction(0))->GetValueCount(), 2u);
    script.Pop();
    // Pop stands in between, so this push cannot join the earlier one and becomes the third
    // action.
    script.Push({2}, {7});
    EXPECT_EQ(script.ActionList().Count(), 3u);
    script.Pop();
    // Index 3 fits in one byte, while 300 is above 255 and needs the 16-bit form. The second Pop
    // is action 3, which puts this push at index 4.
    script.PushConstants({3, 300});
    auto* constants = static_cast<TSWFActionPush*>(script.GetAction(4));
    EXPECT_EQ(constants->GetValueInfo(0).ValueType, kPushConstant8);
    EXPECT_EQ(constants->GetValueInfo(1).ValueType, kPushConstant16);
    // One type for two values is refused; the lists must be equally long.
    EXPECT_THROW(script.Push({1, 2}, {7}), EConvertError);

    TFlashActionScript empty(&movie);
    EXPECT_EQ(empty.RequiredVersion(), 1);
    TMemoryStream out;
    TBitsEngine be(out);
    empty.WriteTag(be);
    // Code 12 with length 1 is 0x0301, stored as 01 03. The single body byte is the zero that ends
    // an action list, so a script without actions still writes a valid tag.
    EXPECT_EQ(ToHex(out.Bytes()), "01 03 00");

    TFlashActionScript commands(&movie);
    commands.FSCommand("quit", "");
    // A scene bias of 0 is not written and leaves the flag off; a bias of 2 sets it.
    commands.GotoFrame2(true, 0);
    commands.GotoFrame2(true, 2);
    auto* url = static_cast<TSWFActionGetUrl*>(commands.GetAction(0));
    EXPECT_EQ(url->URL, "FSCommand:quit");
    EXPECT_EQ(url->Target, "");
    EXPECT_FALSE(static_cast<TSWFActionGotoFrame2*>(commands.GetAction(1))->SceneBiasFlag);
    EXPECT_TRUE(static_cast<TSWFActionGotoFrame2*>(commands.GetAction(2))->SceneBiasFlag);
}

TEST(ActionScriptBuilder, BranchesGetOffsetsFromMarkers) {
    TFlashMovie movie(0, 0, 100, 100, 12, true);
    TFlashActionScript script(&movie);
    // loop: i = i + 1; if (i < 3) goto loop
    TSWFOffsetMarker* top = script.AddOffsetMarker();
    // The name is pushed twice: GetVariable uses up the upper one, and the lower one waits under
    // the sum until SetVariable takes both.
    script.Push({"i", "i"}, {0, 0});
    script.GetVariable();
    script.Push({1}, {7});
    script.Add2();
    script.SetVariable();
    script.Push({"i"}, {0});
    script.GetVariable();
    script.Push({3}, {7});
    script.Less2();
    TSWFActionIf* loop = script.If();
    // A backward jump links to a marker that already stands in the list. The forward jump below
    // works the other way round: its own label is placed once the skipped action has been added.
    loop->LabelMarker.Link(top);
    // forward: if (true) skip a Stop
    script.Push({true}, {5});
    TSWFActionIf* skip = script.If();
    script.Stop();
    script.AddOffsetMarker(&skip->GetLabel(), false);
    TMemoryStream out;
    TBitsEngine be(out);
    script.WriteTag(be);
    Bytes bytes = out.Bytes();
    // The forward If jumps over the one-byte Stop; the backward one reaches
    // back to the first action.
    std::string hex = ToHex(bytes);
    // 9D is the If action with two bytes of data, and its offset 1 counts from the end of the If.
    // It passes 07, the Stop, and lands on 00, the end of the actions.
    EXPECT_NE(hex.find("9D 02 00 01 00 07 00"), std::string::npos) << hex;
    // Read back, the offsets resolve to the same targets.
    TSWFDoAction tag;
    // The slice drops the two-byte tag header. That holds while the body is shorter than 63 bytes;
    // a longer one gets a six-byte header, and the slice would no longer start at the first
    // action.
    ReadBodyBytes(tag, Bytes(bytes.begin() + 2, bytes.end()));
    EXPECT_EQ(WriteBodyBytes(tag), Bytes(bytes.begin() + 2, bytes.end()));
}

TEST(ActionScriptBuilder, CompilingWithoutACompilerFailsClearly) {
    TFlashMovie movie(0, 0, 100, 100, 12, true);
    TFlashActionScript& script = movie.GetFrameActions();
    script.Stop();
    // No factory is removed here, so the test needs to run with none registered.
    EXPECT_FALSE(script.CompileFromString("stop();"));
    EXPECT_NE(movie.GetMessages().find("no ActionScript compiler"), std::string::npos) << movie.GetMessages();
    // The failed compile must keep the Stop that was there before.
    EXPECT_EQ(script.ActionList().Count(), 1u);
    TFlashPlaceObject* place = movie.PlaceObject(movie.AddSprite(), 1);
    EXPECT_FALSE(place->CompileClipActionsFromString("onClipEvent(load) { stop(); }"));
    // A failed compile must not mark the placement as having clip actions, or the tag would
    // announce records it does not hold.
    EXPECT_FALSE(place->Tag().HasClipActions);
}

TEST(FlashMovie, StreamsAreStableAndReadBack) {
    TFlashMovie movie(0, 0, 550, 400, 12, true);
    movie.SetCompressed(true);
    TFlashSprite* inner = movie.AddSprite();
    inner->GetFrameActions().Stop();
    inner->ShowFrame();
    TFlashSprite* outer = movie.AddSprite();
    outer->PlaceObject(inner, 1)->SetName("needle");
    outer->ShowFrame();
    TFlashPlaceObject* place = movie.PlaceObject(outer, 1);
    place->SetTranslate(100, 50);
    place->SetName("haystack");
    movie.ShowFrame();

    movie.MakeStream();
    Bytes first = Saved(movie);
    // Making the body again must start afresh: anything left over or added twice from the first
    // run would change the bytes.
    movie.MakeStream();
    EXPECT_EQ(Saved(movie), first);

    auto reader = ReadBack(first);
    // This name is on a placement inside the outer sprite, so the search has to go into sprites as
    // well as the main tag list. It returns the placement, whose character identifier is that of
    // the sprite it shows.
    TSWFObject* found = reader->FindObjectByName("needle");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->CharacterId(), inner->GetCharacterId());
    EXPECT_EQ(reader->FindObjectByName("haystack")->CharacterId(), outer->GetCharacterId());

    // The XML form of the written file gives the same file back.
    reader->Settings.Options = 0;
    TXmlDocument doc;
    reader->SaveToXml(doc.Root().AddChild("doc"));
    TXmlDocument parsed;
    parsed.LoadFromString(doc.SaveToString());
    TSWFStreamReader loaded;
    ASSERT_TRUE(loaded.LoadFromXml(parsed.DocumentElement(), true));
    // The frame count is carried over by hand before the body is made, so that both file headers
    // state the same number.
    loaded.FrameCount = reader->FrameCount;
    loaded.MakeStream();
    // The reader's body is made anew from its parsed tags, so the last check also proves that
    // reading and writing loses nothing.
    reader->MakeStream();
    EXPECT_EQ(Saved(loaded), Saved(*reader));
    EXPECT_EQ(Saved(*reader), first);
}

TEST(FlashMovie, ResourcesMoveToAnEarlierFrame) {
    TFlashMovie movie(0, 0, 100, 100, 12, true);
    movie.ShowFrame();
    movie.ShowFrame();
    movie.AddObject(std::make_unique<TSWFDefineSound>());
    movie.AddObject(std::make_unique<TSWFFrameLabel>());
    movie.AddObject(std::make_unique<TSWFDefineSound>());
    movie.ShowFrame();
    // The pointer is taken before the move, to show that the same object is moved and not replaced
    // by a copy.
    TSWFObject* firstSound = static_cast<TSWFObject*>(movie.GetObjectList()[2].get());
    // The two sounds of the third frame go to the start of the first and keep their order.
    // ShowFrame follows them at index 2, so the label that stood between them was not taken along.
    movie.MoveResourcesToFrame(0, 2, -1);
    auto& list = movie.GetObjectList();
    EXPECT_EQ(list[0].get(), firstSound);
    EXPECT_EQ(static_cast<TSWFObject*>(list[1].get())->TagCode, 14);
    EXPECT_EQ(static_cast<TSWFObject*>(list[2].get())->TagCode, 1);
}

// The typed lists never hold an object the object list has freed, however it
// went: erased, replaced, cleared, or outliving the movie after being taken
// out (run under ASan, a stale pointer fails here).
TEST(FlashMovie, TypedListsFollowTheObjectList) {
    // Declared outside the inner block so that the text put into it outlives the movie.
    std::unique_ptr<TBasedSWFObject> kept;
    {
        TFlashMovie movie(0, 0, 100, 100, 12, true);
        TFlashShape* first = movie.AddRectangle(0, 0, 10, 10);
        TFlashShape* second = movie.AddRectangle(0, 0, 20, 20);
        TFlashFont* font = movie.AddFont();
        movie.AddImage();
        movie.AddSprite();
        TFlashText* text = movie.AddText();
        // Read now, because the shape is freed before its identifier is looked up.
        const uint16_t firstId = first->GetCharacterId();
        auto& list = movie.GetObjectList();
        // Finds a slot by the address it holds. Erasing invalidates iterators into the list, so
        // each step searches again.
        auto slot = [&](TBasedSWFObject* obj) {
            return std::find_if(list.begin(), list.end(), [obj](auto& o) { return o.get() == obj; });
        };

        list.erase(slot(first));
        EXPECT_EQ(movie.GetShapes().Count(), 1);
        EXPECT_EQ(movie.GetShapes().FindById(firstId), nullptr);
        EXPECT_EQ(movie.GetShapes().Last(), second);

        *slot(second) = std::make_unique<TSWFShowFrame>();
        EXPECT_EQ(movie.GetShapes().Count(), 0);
        EXPECT_EQ(movie.GetShapes().begin(), movie.GetShapes().end());

        // Taken out alive, the text stays listed; the font goes with its slot.
        kept = std::move(*slot(text));
        // Moving the text out left an empty slot behind, and searching for null finds it.
        list.erase(slot(nullptr));
        list.erase(slot(font));
        EXPECT_EQ(movie.GetFonts().Count(), 0);
        EXPECT_EQ(movie.GetTexts().Last(), text);

        // The text is still alive in `kept`, yet Clear must drop it from the typed list too.
        movie.Clear();
        for (auto count : {movie.GetShapes().Count(), movie.GetFonts().Count(), movie.GetImages().Count(),
                           movie.GetSprites().Count(), movie.GetTexts().Count()})
            EXPECT_EQ(count, 0);
        // Numbering starts over after Clear, so this shape takes an identifier used before. The
        // look-up must give the new object and not an old entry with the same number.
        TFlashShape* again = movie.AddShape();
        EXPECT_EQ(movie.GetShapes().FindById(again->GetCharacterId()), again);
        EXPECT_EQ(movie.GetShapes().Count(), 1);
    }
    kept.reset();  // after its movie: must not reach back into it
}

// Copying the fields of another class of object raises the project's error
// with a message and leaves the target as it was, at either level.
TEST(FlashMovie, CopyingAnotherKindOfObjectRaises) {
    TFlashMovie movie(0, 0, 100, 100, 12, true);
    TFlashShape* shape = movie.AddRectangle(0, 0, 10, 10);
    TFlashImage* image = movie.AddImage();
    TFlashSprite* sprite = movie.AddSprite();
    TFlashFont* font = movie.AddFont();
    TFlashText* text = movie.AddText();
    TFlashPlaceObject* placement = movie.PlaceObject(shape, 1);
    TFlashActionScript& script = movie.GetFrameActions();
    // ShowFrame has tag code 1, which is where the name \"tag 1\" in the last case comes from.
    TSWFShowFrame tag;
    struct Case {
        TBasedSWFObject* target;
        const TBasedSWFObject* source;
        const char* into;
    } cases[] = {
        {shape, sprite, "a shape"},   {image, shape, "an image"},  {sprite, text, "a sprite"},
        {font, image, "a font"},      {text, font, "a text"},      {placement, shape, "a placement"},
        {&script, &tag, "an action script"}, {&tag, shape, "tag 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.into);
        // Placements, scripts and plain tags are not characters; for them the cast gives null and
        // the identifier check is skipped.
        auto* character = dynamic_cast<TFlashIDObject*>(c.target);
        const uint16_t id = character ? character->GetCharacterId() : 0;
        try {
            c.target->CopyFieldsFrom(*c.source);
            // Records the failure and carries on, so the remaining cases still run.
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Cannot copy the fields of another kind of object into ") + c.into);
        }
        if (character) {
            EXPECT_EQ(character->GetCharacterId(), id);
        }
    }
}

// A movie written out as it is built, and written as a file as its body is
// made, gives the bytes of the same movie held whole and made at once:
// plain and compressed, with frames or with placements alone, written out
// after every frame or never.
TEST(FlashMovie, WrittenOutAsBuiltIsTheMovieMadeWhole) {
    struct TCase {
        bool compressed, frames, writeOut;
    };
    // Builds the same content for both movies; only the calls to WriteOut differ, so a difference
    // in the files comes from the way of writing.
    const auto build = [](TFlashMovie& movie, const TCase& c) {
        movie.SetCompressed(c.compressed);
        movie.GetBackgroundColor().SetRGB({10, 20, 30});
        for (int i = 0; i < 40; ++i) {
            TFlashSprite* sprite = movie.AddSprite();
            sprite->GetFrameActions().Push({TPushValue("n"), TPushValue(i)}, {0, 7});
            sprite->GetFrameActions().SetVariable();
            sprite->ShowFrame();
            TFlashShape* shape = movie.AddRectangle(0, 0, 10 + i, 20);
            shape->AddSolidFill(SWFRGBA(uint8_t(i), 0, 0, 255));
            // Depths 2i + 1 and 2i + 2 give each of the 80 placements its own, from 1 to 80. Since
            // no earlier depth is reused, no placement clashes with another.
            movie.PlaceObject(shape, uint16_t(2 * i + 1));
            movie.PlaceObject(sprite, uint16_t(2 * i + 2))->SetName("s" + std::to_string(i));
            if (c.frames) {
                movie.GetFrameActions().Stop();
                movie.ShowFrame(uint16_t(1 + i % 3));
            }
            // Called at the end of a round, when the round's definitions, placements and frames
            // are complete.
            if (c.writeOut) movie.WriteOut();
        }
    };
    for (const TCase c : {TCase{false, true, true}, TCase{true, true, true}, TCase{true, false, true},
                          TCase{true, true, false}, TCase{false, false, false}}) {
        SCOPED_TRACE(testing::Message() << "compressed " << c.compressed << ", frames " << c.frames << ", written out "
                                        << c.writeOut);
        TFlashMovie whole(0, 0, 550, 400, 12, true), asBuilt(0, 0, 550, 400, 12, true);
        // The reference movie is never written out early, whatever the case says.
        build(whole, {c.compressed, c.frames, false});
        whole.MakeStream();
        const Bytes expected = Saved(whole);
        build(asBuilt, c);
        TMemoryStream file;
        // There is no MakeStream before this call: SaveAsMade makes the body itself while writing
        // the file. Frame count and version are compared after it, when both are settled.
        asBuilt.SaveAsMade(file);
        EXPECT_EQ(asBuilt.FrameCount, whole.FrameCount);
        EXPECT_EQ(asBuilt.Version, whole.Version);
        EXPECT_TRUE(file.Bytes() == expected) << "the files differ";
        // Made again as a body, it is the same body.
        asBuilt.MakeStream();
        EXPECT_TRUE(Saved(asBuilt) == expected);
        // The rounds add 1, 2 and 3 frames in turn: 13 full turns make 78, and the fortieth round
        // adds 1, so 79. With placements alone, the one frame is the one added before End.
        EXPECT_EQ(ReadBack(expected)->FrameCount, c.frames ? 79 : 1);
    }
    // Once made, nothing more can be written out.
    TFlashMovie made(0, 0, 550, 400, 12, true);
    made.ShowFrame();
    // Writing out is allowed up to MakeStream, even with a single frame; the same call afterwards
    // must raise an error.
    made.WriteOut();
    made.MakeStream();
    EXPECT_THROW(made.WriteOut(), Exception);
}
